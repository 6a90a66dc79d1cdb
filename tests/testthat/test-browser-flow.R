# The Object Browser end to end: a child R, vim-standin as the browser's and
# the editor's Vim servers, and command datagrams as Vim sends them.

flow_child <- function(msg_dir, editor = "EDITOR", options = list(),
                       env = parent.frame()) {
  child_r(exchange_dir(env), editor = editor, options = options,
          env = c(standin_env(msg_dir), LANG = "en_US.UTF-8"), cleanup_env = env)
}

# Reads a field of the child's state through an evaluation, which runs no
# after-command task (a typed command would, and change what it reads).
state_of <- function(child, field) {
  tessel_send(child$port(), sprintf("tessel:::tessel_state()$%s", field))
  as.integer(file_bytes(file.path(child$tmpdir, "eval_reply")))
}

# Attaches the Object Browser and lets one command report what was pending.
open_browser <- function(child, server = "OB") {
  expect_identical(tessel_send(child$port(), 7, server),
                   paste0("Object Browser server name set to ", server, "\n"))
  child$run("invisible(NULL)")
}

test_that("a typical command sends one notification for what changed", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  child <- flow_child(msg)
  open_browser(child)
  sent_before <- browser()
  port <- child$port()
  expect_identical(tessel_send(port, 9), "R set as busy.")
  child$run("x <- 1")
  expect_identical(browser()[-seq_along(sent_before)], "UpdateOB('GlobalEnv')")
  expect_identical(state_of(child, "busy"), 0L)
  # Nothing changed: nothing is sent.
  child$run("invisible(x)")
  expect_length(browser(), length(sent_before) + 1)
})

test_that("a change that keeps the object count rewrites the tree and tells the browser", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  child <- flow_child(msg, editor = NA)
  path <- file.path(child$tmpdir, paste0("globenv_", test_instance))
  child$run("f <- function() 1; lst <- list(a = 1, b = list(2)); x <- 1; y <- 1")
  open_browser(child)
  for (key in c("lst$", "lst$b$")) tessel_send(child$port(), 5, key)
  child$run("invisible(NULL)")
  lst <- c("[#lst\t", "\u251c\u2500 {#a\t", "\u2514\u2500 [#b\t")
  tree <- function(...) paste0(".GlobalEnv | Libraries\n\n", paste0("   ", c(...), "\n", collapse = ""))
  # Each command in turn, and the tree it leaves (NULL: none written, and
  # nothing told). Only the commands that make or remove an object change
  # the object count.
  cases <- list(
    list("x <- 'now text'", tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "\"#x\t", "{#y\t")),
    list("x <- factor(x)", tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "'#x\t", "{#y\t")),
    list("attr(x, 'label') <- 'set in place'",
         tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "'#x\tset in place", "{#y\t")),
    list("f <- function() 2", tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "'#x\tset in place", "{#y\t")),
    list("y <- 2", tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "'#x\tset in place", "{#y\t")),
    list("{ z <- y; rm(y) }", tree("(#f\t", lst, "   \u2514\u2500 {#[[1]]\t", "'#x\tset in place", "{#z\t")),
    list("lst$b[[1]] <- 'two'", tree("(#f\t", lst, "   \u2514\u2500 \"#[[1]]\t", "'#x\tset in place", "{#z\t")),
    list("invisible(nchar(x)); .hidden <- 1", NULL),
    # An active binding's value is new at each reading: only its type counts.
    list("makeActiveBinding('now', function() Sys.time(), globalenv())",
         tree("(#f\t", lst, "   \u2514\u2500 \"#[[1]]\t", "{#now\t", "'#x\tset in place", "{#z\t")),
    list("invisible(2)", NULL),
    # Above 25,000 objects the count alone decides; under it again, the
    # comparison holds from the next command on.
    list("{ rm(now); big <- as.list(seq_len(25000)) }",
         tree("[#big\t", "(#f\t", lst, "   \u2514\u2500 \"#[[1]]\t", "'#x\tset in place", "{#z\t")),
    list("z <- 'hidden by the count'", NULL),
    list("rm(big)", tree("(#f\t", lst, "   \u2514\u2500 \"#[[1]]\t", "'#x\tset in place", "\"#z\t")),
    list("z <- 3", tree("(#f\t", lst, "   \u2514\u2500 \"#[[1]]\t", "'#x\tset in place", "{#z\t")))
  for (case in cases) {
    unlink(path)
    sent <- length(browser())
    child$run(case[[1]])
    bytes <- file_bytes(path)
    expect_identical(if (!is.null(bytes)) enc2utf8(bytes), case[[2]], info = case[[1]])
    expect_identical(browser()[-seq_len(sent)],
                     if (is.null(case[[2]])) character(0) else "UpdateOB('GlobalEnv')",
                     info = case[[1]])
  }
})

test_that("a package attached and the workspace changed give one 'both' and a library list", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  child <- flow_child(msg)
  open_browser(child)
  before_b <- length(browser())
  before_e <- length(editor())
  child$run("{ library(tools); y <- 2 }")
  expect_identical(browser()[-seq_len(before_b)], "UpdateOB('both')")
  expect_identical(editor()[-seq_len(before_e)], "RFillLibList()")
  names_file <- readLines(file.path(child$tmpdir, paste0("libnames_", test_instance)))
  expect_identical(tail(names_file, 1), "tools")
  expect_true(all(c("base", "stats", "tessel") %in% names_file))
  expect_match(file_bytes(file.path(child$tmpdir, paste0("liblist_", test_instance))), "   ##tools\t\n", fixed = TRUE)
})

test_that("the browser commands follow the table of code 6 and leave nothing to swallow", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  # `later`: what the next top-level command tells of the trees the command
  # rewrote (the library tree too when it was forced).
  cases <- list(
    list(arg = "1", to_browser = character(0), later = "UpdateOB('GlobalEnv')"),
    list(arg = "3", to_browser = character(0), later = "UpdateOB('GlobalEnv')"),
    list(arg = "2", to_browser = "UpdateOB('both')", later = "UpdateOB('both')"),
    list(arg = "0", to_browser = character(0), later = "UpdateOB('both')"),
    list(arg = "abc", to_browser = character(0), later = "UpdateOB('both')"))
  for (case in cases) {
    child <- flow_child(msg)
    open_browser(child)
    child$run("L <- list(a = 1)")
    b <- length(browser()); e <- length(editor())
    expect_identical(tessel_send(child$port(), 6, case$arg), "UNKNOWN")
    expect_identical(browser()[-seq_len(b)], case$to_browser, info = case$arg)
    open <- grepl("a\t", file_bytes(file.path(child$tmpdir, paste0("globenv_", test_instance))))
    expect_identical(open, case$arg %in% c("1", "3"), info = case$arg)
    b <- length(browser())
    child$run("invisible(NULL)")
    expect_identical(browser()[-seq_len(b)], case$later, info = case$arg)
    expect_identical(editor()[-seq_len(e)], character(0), info = case$arg)
    child$quit()
  }
})

test_that("code 5 on a package key rewrites the library tree and tells nobody", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  for (name in c("EDITOR", NA)) {
    child <- flow_child(msg, editor = name)
    open_browser(child)
    b <- length(browser()); e <- length(editor())
    expect_identical(tessel_send(child$port(), 5, "package:stats"), "OK")
    expect_identical(browser()[-seq_len(b)], character(0), info = name)
    expect_match(file_bytes(file.path(child$tmpdir, paste0("liblist_", test_instance))),
                 "   ##stats\t\n   \u251c\u2500 (#", fixed = TRUE)
    # The rewrite is told by the next command, and nothing is swallowed.
    child$run("z <- 1")
    expect_identical(browser()[-seq_len(b)], "UpdateOB('both')", info = name)
    expect_identical(editor()[-seq_len(e)], character(0), info = name)
    child$quit()
  }
})

test_that("a browser server that is gone detaches the browser", {
  msg <- standin_dir()
  child <- flow_child(msg, editor = NA)
  open_browser(child, "NOBODY")
  child$run("w <- 1")
  expect_identical(state_of(child, "browser_open"), 0L)
})

test_that("tcltk on the search path blocks evaluation and package nodes", {
  msg <- standin_dir()
  child <- flow_child(msg, editor = NA)
  port <- child$port()
  out <- child$run("suppressWarnings(library(tcltk))")
  expect_match(out$err, "Error: \"tessel\" and \"tcltk\" packages are incompatible!\n", fixed = TRUE)
  tessel_send(port, "1L")
  expect_identical(file_bytes(file.path(child$tmpdir, "eval_reply")),
                   "Error: \"tessel\" and \"tcltk\" packages are incompatible!\n")
  child$run("detach('package:tcltk')")
  tessel_send(port, 5, "package:base")
  expect_true(child$wait_err(
    "Error: Cannot open libraries due to conflict between \"tessel\" and \"tcltk\" packages.\n"))
  tessel_send(port, "1L")
  expect_match(file_bytes(file.path(child$tmpdir, "eval_reply")), "incompatible")
  expect_identical(lengths(regmatches(child$err, gregexpr("packages are incompatible!", child$err))), 1L)
})

test_that("the evaluation's tcltk test scans the search path while the browser is closed", {
  msg <- standin_dir()
  child <- flow_child(msg, editor = NA)
  port <- child$port()
  # Attached by an evaluation, so no after-command task has seen it yet.
  tessel_send(port, "suppressWarnings(library(tcltk))")
  tessel_send(port, "1L")
  expect_identical(file_bytes(file.path(child$tmpdir, "eval_reply")),
                   "Error: \"tessel\" and \"tcltk\" packages are incompatible!\n")
})

test_that("a failing completion build is contained and recorded", {
  msg <- standin_dir()
  child <- flow_child(msg, editor = NA)
  child$run("assignInNamespace('vim.buildomnils', function(name) stop('cannot build ', name), 'tessel')")
  out <- child$run("library(tools)")
  expect_match(out$err, "cannot build tools")
  expect_identical(tail(readLines(file.path(child$tmpdir, paste0("libnames_", test_instance))), 1), "tools")
  expect_match(child$run("cat('fine\\n')")$out, "fine")
})

test_that("a library names file that cannot be written sends no RFillLibList()", {
  msg <- standin_dir()
  editor <- vim_server(msg, "EDITOR")
  dir <- exchange_dir()
  # A directory at its name: no file can be renamed over it.
  dir.create(file.path(dir, paste0("libnames_", test_instance)))
  child <- child_r(dir, editor = "EDITOR", env = standin_env(msg))
  expect_match(child$attach_output$err, paste0("Could not write to '.*/libnames_", test_instance, "'"))
  child$run("library(tools)")
  expect_identical(editor(), character(0))
  unlink(file.path(dir, paste0("libnames_", test_instance)), recursive = TRUE)
  child$run("library(parallel)")
  expect_identical(editor(), "RFillLibList()")
  expect_true("parallel" %in% readLines(file.path(dir, paste0("libnames_", test_instance))))
})

test_that("a package attached by an evaluation is told to the editor exactly once", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  # What follows the evaluation that attaches tools: evaluations ("eval"),
  # browser commands (their code) and top-level commands ("top").
  cases <- list(
    evaluations_first = list("eval" = "1L", "eval" = "1L", "eval" = "1L", top = "x <- 1", top = "y <- 2"),
    browser_commands_first = list(`5` = "package:stats", `6` = "2", `4` = "", `3` = "",
                                  top = "x <- 1", "eval" = "1L", top = "y <- 2"),
    mixed = list(top = "x <- 1", `6` = "0", "eval" = "1L", `5` = "package:tools",
                 top = "y <- 2", `4` = "", top = "z <- 3"))
  for (name in names(cases)) {
    child <- flow_child(msg)
    open_browser(child)
    port <- child$port()
    names_file <- file.path(child$tmpdir, paste0("libnames_", test_instance))
    e <- length(editor())
    tessel_send(port, "library(tools)")
    steps <- cases[[name]]
    for (i in seq_along(steps)) {
      kind <- names(steps)[i]
      # Until a top-level command runs, no completion list is built and
      # nobody is told.
      if (!"top" %in% names(steps)[seq_len(i - 1)]) {
        expect_false("tools" %in% readLines(names_file), info = name)
        expect_identical(editor()[-seq_len(e)], character(0), info = name)
      }
      if (kind == "top") child$run(steps[[i]])
      else if (kind == "eval") tessel_send(port, steps[[i]])
      else tessel_send(port, as.integer(kind), steps[[i]])
    }
    expect_identical(editor()[-seq_len(e)], "RFillLibList()", info = name)
    expect_identical(tail(readLines(names_file), 1), "tools", info = name)
    expect_match(file_bytes(file.path(child$tmpdir, paste0("liblist_", test_instance))),
                 "   ##tools\t\n", fixed = TRUE, info = name)
    child$quit()
  }
})

test_that("codes 4, 5 and 6 keep the library tree whole, and a same-length change is put right by the next command", {
  msg <- standin_dir()
  browser <- vim_server(msg, "OB")
  editor <- vim_server(msg, "EDITOR")
  child <- child_r(exchange_dir(), editor = "EDITOR",
                   env = c(standin_env(msg), LANG = "en_US.UTF-8", R_DEFAULT_PACKAGES = "stats"))
  open_browser(child)
  port <- child$port()
  tree <- function(...) paste0("Libraries | .GlobalEnv\n\n",
                               paste0("   ##", c(...), "\t\n", collapse = ""))
  start <- c("tessel", "stats", "base")
  # Each step: what is sent (a datagram's code and argument, an evaluation
  # from Vim, or a typed command), the library tree's packages after it,
  # and what the editor and the Object Browser are told by it.
  steps <- list(
    list(code = 4, packages = start),
    list(code = 5, arg = "package:stats", packages = start, stats_open = TRUE),
    list(code = 5, arg = "package:stats", packages = start),
    list(code = 6, arg = "0", packages = start),
    list(code = 6, arg = "2", packages = start, browser = "UpdateOB('both')"),
    list(eval = "library(tools)", code = 4, packages = c("tools", start)),
    # The path keeps its length: the commands keep the tree the editor knows.
    list(eval = "{ detach('package:tools'); library(splines) }", code = 4, packages = c("tools", start)),
    list(code = 5, arg = "package:stats", packages = c("tools", start), stats_open = TRUE),
    list(code = 5, arg = "package:stats", packages = c("tools", start)),
    # The next command tells the editor of the path as it is, and the tree
    # follows what it was told.
    list(typed = "invisible(NULL)", packages = c("splines", start),
         editor = "RFillLibList()", browser = "UpdateOB('libraries')"))
  liblist <- file.path(child$tmpdir, paste0("liblist_", test_instance))
  for (i in seq_along(steps)) {
    step <- steps[[i]]
    b <- length(browser()); e <- length(editor())
    if (!is.null(step$eval)) tessel_send(port, step$eval)
    if (!is.null(step$code)) tessel_send(port, step$code, if (is.null(step$arg)) "" else step$arg)
    if (!is.null(step$typed)) child$run(step$typed)
    got <- enc2utf8(file_bytes(liblist))
    if (isTRUE(step$stats_open)) {
      expect_match(got, "   ##stats\t\n   \u251c\u2500 (#", fixed = TRUE, info = i)
      got <- gsub("   [\u251c\u2514][^\n]*\n", "", got)
    }
    expect_identical(got, tree(step$packages), info = i)
    expect_identical(editor()[-seq_len(e)], if (is.null(step$editor)) character() else step$editor, info = i)
    expect_identical(browser()[-seq_len(b)], if (is.null(step$browser)) character() else step$browser, info = i)
  }
})
