# Evaluation of R code sent by Vim: the one line of the evaluation reply file.

test_that("each kind of value writes its line, and only an R error prints", {
  dir <- exchange_dir()
  # A UTF-8 locale that every glibc system has: its text must be valid UTF-8.
  child <- child_r(dir, editor = "E", env = c(LANG = NA, LC_ALL = "C.UTF-8"))
  port <- child$port()
  # The code, its line and, for an R error, what the console shows.
  cases <- list(
    c("1L + 1L", "2\n"), c("1 + 1", "2.000000\n"), c("TRUE", "1\n"),
    c("FALSE", "0\n"), c("character(0)", "EMPTY\n"), c("integer(0)", "EMPTY\n"),
    c("logical(0)", "EMPTY\n"), c("numeric(0)", "EMPTY\n"),
    c("NA", "NA\n"), c("NA_integer_", "NA\n"), c("NA_real_", "NA\n"),
    c("NA_character_", "NA\n"), c("c(NA, 2L)", "NA\n"), c("c('a', 'b')", "a\n"),
    c("NULL", "RTYPE\n"), c("list(1)", "RTYPE\n"), c("function() 1", "RTYPE\n"),
    c("factor('b', levels = c('a', 'b'))", "2\n"),
    c("stop('boom')", "ERROR\n", "Error: boom\n"),
    c("f(", "INVALID\n"), c("1; )", "INVALID\n"),
    c("", "EMPTY\n"), c("   ", "EMPTY\n"), c("# only a comment", "EMPTY\n"),
    c("\n7L", "7\n"), c("'unterminated", "INVALID\n"),
    # Bytes that are no text in the child's UTF-8 locale.
    c("\xff", "INVALID\n"), c("'\xc3('", "INVALID\n"), c("x <- '\xe2\x82'", "INVALID\n"))
  for (case in cases) {
    # Sent as the bytes written here, whatever this R's own locale.
    expect_identical(tessel_send(port, charToRaw(case[1])), "UNKNOWN", info = case[1])
    expect_identical(file_bytes(file.path(dir, "eval_reply")), case[2], info = case[1])
    printed <- if (length(case) == 3) case[3] else ""
    expect_identical(child$run("invisible(NULL)")$err, printed, info = case[1])
  }
  expect_match(child$run("cat(exists('x'), '\\n')")$out, "FALSE")
})

test_that("only the first expression runs, with its effects", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  tessel_send(port, "x <- 5; x + 1")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "5.000000\n")
  tessel_send(port, "y <- 1; )")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "INVALID\n")
  expect_match(child$run("cat(x, exists('y'), '\\n')")$out, "5 FALSE")
})

test_that("an R error is contained and the listener goes on", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  tessel_send(port, "stop('boom')")
  expect_true(child$wait_err("boom"))
  tessel_send(port, "21L * 2L")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
  expect_match(child$run("cat('still here\\n')")$out, "still here")
})

test_that("an evaluation whose file cannot be written still answers", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  unlink(dir, recursive = TRUE)
  expect_identical(tessel_send(port, "z <- 1"), "UNKNOWN")
  expect_true(child$wait_err(sprintf("Error: Could not write to '%s/eval_reply'. [tessel]\n", dir)))
  # The code was not run.
  expect_match(child$run("cat(exists('z'), '\\n')")$out, "FALSE")
})

test_that("the reply file follows its path when it is replaced or removed", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  reply <- file.path(dir, "eval_reply")
  tessel_send(port, "1L")
  # Vim, or anyone, may put another file at the path between evaluations.
  replaced <- list(
    renamed_over = function() { writeLines("old", file.path(dir, "other")); file.rename(file.path(dir, "other"), reply) },
    removed = function() unlink(reply))
  for (case in names(replaced)) {
    replaced[[case]]()
    tessel_send(port, "'abc'")
    expect_identical(file_bytes(reply), "abc\n", info = case)
  }
  tessel_send(port, "3L")
  expect_identical(file_bytes(reply), "3\n")
})

test_that("an evaluation that stops the link still writes its line", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  # The reply file is open from the first evaluation on; Stop closes it
  # while the second runs.
  tessel_send(port, "1L")
  expect_identical(tessel_send(port, "{ detach('package:tessel'); 3L }"), "UNKNOWN")
  child$run("invisible(NULL)")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "3\n")
  expect_match(child$run("library(tessel); cat('still here\\n')")$out, "still here")
})
