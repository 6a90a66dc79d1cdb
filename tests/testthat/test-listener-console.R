# The console messages that arise on the listener thread while R is busy:
# kept up to a bound, repeats collapsed, the rest counted.

# Types a busy loop of `seconds` into the child without waiting for it, runs
# datagram-fuzz in repeat mode with `datagrams` (raw vectors) meanwhile, and
# waits until the child prints `last_line` (a regular expression) after the
# loop. `burst` datagrams are sent back to back before their replies are
# read. Returns the sender's summary and what the child printed on its error
# stream from the loop on.
flood_while_busy <- function(child, seconds, datagrams, last_line, sender_seconds = 1e9,
                             count = length(datagrams), burst = 1) {
  port <- child$port()
  # The lookup's own version queries are traced at verbosity 2.
  child$drain(0.3)
  err_start <- nchar(child$err, "bytes")
  # R waits for a child process: busy, and allocating nothing of its own.
  child$proc$write_input(sprintf("invisible(system('sleep %g'))\n", seconds))
  Sys.sleep(0.5)
  hex <- vapply(datagrams, function(d) paste(as.character(d), collapse = ""), "")
  sender <- processx::process$new(
    build_tool("datagram-fuzz"),
    c("--port", port, "--instance", child$instance, "--mode", "repeat",
      "--seconds", format(sender_seconds, scientific = FALSE),
      "--count", format(count, scientific = FALSE), "--burst", burst, rbind("--send", hex)),
    stdout = "|", stderr = "|", cleanup = TRUE)
  sender$wait(60000)
  summary <- c(peer_summary(sender$read_all_output()), status = sender$get_exit_status())
  deadline <- Sys.time() + seconds + 30
  repeat {
    child$drain(0.2)
    err <- substr_bytes(child$err, err_start)
    if (grepl(last_line, err) || Sys.time() > deadline) break
  }
  child$drain(0.3)
  list(summary = summary, err = substr_bytes(child$err, err_start))
}

test_that("a flood of one message while R is busy is printed as the message and a count", {
  dir <- exchange_dir()
  child <- child_r(dir)
  port <- child$port()
  child$run("invisible(gc())")
  before <- child_rss_kb(child)
  flood <- flood_while_busy(child, 6, list(as.raw(1)), "more times\\.\n",
                            sender_seconds = 5, count = 1e12, burst = 100)
  after <- child_rss_kb(child)
  sent <- flood$summary[["sent"]]
  cat(sprintf("\nconsole flood: %g code-1 datagrams while R was busy; resident %g kB -> %g kB\n",
              sent, before, after))
  expect_equal(flood$summary[c("lost", "wrong", "extra", "status")],
               c(lost = 0, wrong = 0, extra = 0, status = 0))
  expect_gt(sent, 10000)
  expect_identical(head(strsplit(flood$err, "\n", fixed = TRUE)[[1]], 3), c(
    "Warning: Deprecated message to tessel: Save Tmux pane.",
    sprintf("tessel: the message above came %s more times.", format(sent - 1, scientific = FALSE))))
  if (memory_is_measurable()) expect_lt(after - before, 10240)
  expect_identical(tessel_send(port, 2), paste(tessel_version, "tessel", test_instance))
  expect_identical(tessel_send(port, "1L + 1L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n")
})

test_that("distinct messages beyond the bound are counted in one line after the first ones, in order", {
  cases <- list(
    list(what = "short traces fill the count", argument_bytes = 6, datagrams = 1500),
    list(what = "long traces fill the bytes", argument_bytes = 4000, datagrams = 60))
  for (case in cases) {
    child <- child_r(exchange_dir(), options = list(tessel.verbose = 2L))
    arguments <- sprintf(paste0("m%0", case$argument_bytes - 1, "d"), seq_len(case$datagrams))
    datagrams <- lapply(arguments, function(a) c(as.raw(2), charToRaw(a)))
    flood <- flood_while_busy(child, 3, datagrams, "did not fit in the queue\\.\n")
    expect_equal(flood$summary[c("lost", "wrong", "status")],
                 c(lost = 0, wrong = 0, status = 0), info = case$what)
    lines <- strsplit(flood$err, "\n", fixed = TRUE)[[1]]
    # Each datagram is traced twice, as received and as sent; the first ones
    # are printed in the order they came.
    traces <- as.vector(rbind(paste("Tessel Received: [2]", arguments),
                              paste("Tessel Sent:", tessel_version, "tessel", test_instance)))
    kept <- head(lines, -1)
    expect_gt(length(kept), 2)
    expect_true(identical(kept, head(traces, length(kept))), info = case$what)
    last <- tail(lines, 1)
    expect_match(last, "^tessel: [0-9]+ more messages came while R was busy and did not fit in the queue\\.$",
                 info = case$what)
    dropped <- as.numeric(sub("^tessel: ([0-9]+) .*", "\\1", last))
    expect_equal(length(kept) + dropped, 2 * case$datagrams, info = case$what)
    expect_identical(tessel_send(child$port(), 2), paste(tessel_version, "tessel", test_instance))
    child$quit()
  }
})

test_that("a flood of one message prints it once and then a count a second, at the prompt and in Sys.sleep()", {
  cases <- list(prompt = NULL, sleeping = "Sys.sleep(4)")
  for (name in names(cases)) {
    child <- child_r(exchange_dir())
    port <- child$port()
    child$drain(0.3)
    err_start <- nchar(child$err, "bytes")
    if (!is.null(cases[[name]])) child$proc$write_input(paste0(cases[[name]], "\n"))
    flood <- processx::process$new(build_tool("datagram-fuzz"),
      c("--port", port, "--instance", child$instance, "--mode", "repeat", "--send", "01",
        "--seconds", "3", "--count", "1000000000000", "--burst", "20"),
      stdout = "|", stderr = "|", cleanup = TRUE)
    # R drains its queue at every event meanwhile.
    while (flood$is_alive()) child$drain(0.2)
    sent <- peer_summary(flood$read_all_output())[["sent"]]
    child$drain(1.5)
    lines <- strsplit(substr_bytes(child$err, err_start), "\n", fixed = TRUE)[[1]]
    counts <- as.numeric(sub("^tessel: the message above came ([0-9]+) more times?\\.$", "\\1",
                             lines[-1]))
    cat(sprintf("\ncode-1 flood %s: %g datagrams, %d console lines\n", name, sent, length(lines)))
    expect_gt(sent, 1000)
    expect_lt(length(lines), 20)
    expect_identical(lines[1], "Warning: Deprecated message to tessel: Save Tmux pane.", info = name)
    expect_false(anyNA(counts), info = name)
    expect_equal(sum(counts) + 1, sent, info = name)
    child$quit()
  }
})
