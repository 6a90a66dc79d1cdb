# Evaluation of R code sent by Vim: the one line of the evaluation reply file.

test_that("each kind of value writes its line", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  port <- child$port()
  cases <- list(
    c("1L + 1L", "2\n"), c("1 + 1", "2.000000\n"), c("TRUE", "1\n"),
    c("FALSE", "0\n"), c("NA", "-2147483648\n"), c("c('a', 'b')", "a\n"),
    c("character(0)", "EMPTY\n"), c("integer(0)", "EMPTY\n"),
    c("logical(0)", "EMPTY\n"), c("numeric(0)", "EMPTY\n"),
    c("NULL", "RTYPE\n"), c("list(1)", "RTYPE\n"), c("function() 1", "RTYPE\n"),
    c("factor('b', levels = c('a', 'b'))", "2\n"),
    c("stop('boom')", "ERROR\n"), c("f(", "INVALID\n"), c("1; )", "INVALID\n"),
    c("", "EMPTY\n"), c("   ", "EMPTY\n"), c("# only a comment", "EMPTY\n"),
    c("\n7L", "7\n"), c("'unterminated", "INVALID\n"))
  for (case in cases) {
    expect_identical(tessel_send(port, case[1]), "UNKNOWN", info = case[1])
    expect_identical(file_bytes(file.path(dir, "eval_reply")), case[2], info = case[1])
  }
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
