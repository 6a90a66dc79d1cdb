# Datagrams of any shape get exactly one reply, and R keeps serving.

test_that("odd datagrams each get one reply and R keeps serving", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  set.seed(42)
  odd <- c(list(raw(0), as.raw(0), as.raw(c(0, 65, 66)),
                charToRaw("'\xff\xfe'"), charToRaw("\"\xc3("),
                charToRaw(strrep("(", 3000)), charToRaw("{")),
           lapply(1:40, function(i) as.raw(sample(0:255, sample(1:300, 1), TRUE))))
  for (datagram in odd) {
    # Codes 3 to 6 are left out: random node keys belong to the browser tests.
    if (length(datagram) > 0 && as.integer(datagram[1]) %in% 3:6) next
    reply <- tessel_send(port, datagram)
    expect_true(reply %in% c("UNKNOWN", "R set as busy.", "OK") ||
                startsWith(reply, paste0(tessel_version, " tessel ")) ||
                startsWith(reply, "Object Browser server name set to "))
    child$run("invisible(NULL)")  # ends a busy period that code 9 began
  }
  tessel_send(port, "6L * 7L")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
})

test_that("a datagram of exactly 5012 bytes ends its text at the buffer's end", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  text <- paste0("'", strrep("a", 5010), "'")
  expect_identical(nchar(text), 5012L)
  expect_identical(tessel_send(port, text), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), paste0(strrep("a", 5010), "\n"))
})

test_that("a longer datagram is refused without running it, and the listener goes on", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  for (size in c(5013, 60000)) {
    text <- paste0("v <- '", strrep("b", size - 7), "'")
    expect_identical(tessel_send(port, text), "Error: Datagram too long. [tessel]")
  }
  expect_match(child$run("cat(exists('v'), '\\n')")$out, "FALSE")
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel ", test_instance))
})
