# The notification gate in a child R, with vim-standin processes as the Vim
# servers: what it sends, what it swallows, what it prints, and how a failed
# delivery detaches the Object Browser.

# Runs fn() when the frame `env` ends. The function carries its own
# variables along, which a deferred expression would look up in `env`.
defer_call <- function(fn, env) {
  do.call(on.exit, list(as.call(list(fn)), add = TRUE), envir = env)
}

# A private directory removed when the calling test ends.
private_dir <- function(stem, env) {
  dir <- tempfile(stem)
  dir.create(dir, mode = "0700")
  Sys.chmod(dir, "0700", use_umask = FALSE)
  defer_call(function() unlink(dir, recursive = TRUE), env)
  dir
}

# The message directory shared by the child R and its servers.
message_dir <- function(env = parent.frame()) private_dir("msg", env)

# Starts vim-standin serving `name`; returns a function that reads its log.
standin <- function(msg_dir, name, ..., env = parent.frame()) {
  log <- tempfile("standin-log")
  proc <- processx::process$new(build_tool("vim-standin"),
                                c("--servername", name, "--log", log, ...),
                                env = c("current", TESSEL_MSG_DIR = msg_dir),
                                stderr = "|", cleanup = TRUE)
  defer_call(function() proc$kill(), env)
  deadline <- Sys.time() + 5
  while (!file.exists(log) && proc$is_alive() && Sys.time() < deadline)
    Sys.sleep(0.01)
  if (!file.exists(log))
    stop("vim-standin did not start: ", name, " ", proc$read_error())
  function() readLines(log, warn = FALSE)
}

# A child R at `verbose` whose helper g(expression, server) runs the gate
# once and prints, between markers, what the gate printed on each stream and
# the two flags afterwards.
gate_child <- function(msg_dir, verbose, attach = TRUE, env = parent.frame()) {
  child <- child_r(private_dir("exchange", env),
                   options = list(tessel.verbose = verbose),
                   attach = attach, env = c(TESSEL_MSG_DIR = msg_dir),
                   cleanup_env = env)  # quits `child` of the calling test
  child$run(paste(
    "g <- function(e, s) {",
    "out <- textConnection('o', 'w', local = TRUE);",
    "err <- textConnection('m', 'w', local = TRUE);",
    "sink(out); sink(err, type = 'message');",
    "tessel:::vim_notify(e, s);",
    "sink(type = 'message'); sink(); close(out); close(err);",
    "st <- tessel:::tessel_state();",
    "r <- list(out = o, err = m, open = st$browser_open, skip = st$skip_next_notify);",
    "cat('<<', paste(deparse(r), collapse = ''), '>>\\n') }"))
  child
}

gate <- function(child, expression, server) {
  out <- child$run(sprintf("g(%s, %s)", deparse(expression), deparse(server)))$out
  found <- regmatches(out, regexpr("<< .* >>", out))
  if (length(found) == 0) stop("no gate report in: ", out)
  eval(parse(text = sub("^<< (.*) >>$", "\\1", found)))
}

# Names the Object Browser's server (command 7), which attaches it.
attach_browser <- function(child, server) {
  tessel:::tessel_send(child$port(), 7, server)
  child$run("invisible(NULL)")  # let the after-command task settle
}

test_that("the gate sends and prints nothing before Start", {
  msg <- message_dir()
  log <- standin(msg, "EARLY")
  child <- gate_child(msg, verbose = 4L, attach = FALSE)
  report <- gate(child, "UpdateOB('both')", "EARLY")
  expect_identical(report[c("out", "err")], list(out = character(), err = character()))
  expect_identical(log(), character())
})

test_that("a browser command's flag swallows exactly the next notification", {
  msg <- message_dir()
  log <- standin(msg, "OB")
  child <- gate_child(msg, verbose = 4L)
  attach_browser(child, "OB")
  tessel:::tessel_send(child$port(), 6, "1")  # open all nodes: sets the flag
  swallowed <- gate(child, "First()", "OB")
  sent <- gate(child, "Second()", "OB")
  expect_identical(swallowed[c("out", "err", "skip")],
                   list(out = character(), err = character(), skip = 0L))
  expect_identical(sent$out, c("tessel_client(Second()): 'OB'", "Remoteexpr result: "))
  expect_false("First()" %in% log())
  expect_true("Second()" %in% log())
})

test_that("an empty server name is traced and dropped", {
  msg <- message_dir()
  log <- standin(msg, "OB")
  for (verbose in 3:4) {
    child <- gate_child(msg, verbose = verbose)
    attach_browser(child, "OB")
    before <- log()
    report <- gate(child, "UpdateOB('both')", "")
    expect_identical(report$out, "tessel_client(UpdateOB('both')): ''", info = verbose)
    expected_err <- if (verbose == 4L)
      "tessel_vimclient() called although Vim servername is undefined" else character()
    expect_identical(report$err, expected_err, info = verbose)
    expect_identical(report$open, 1L, info = verbose)
    expect_identical(log(), before, info = verbose)
    child$quit()
  }
})

test_that("the server's answer decides whether the Object Browser stays attached", {
  msg <- message_dir()
  standin(msg, "OB")
  cases <- list(
    list(options = character(), verbose = 4L, open = 1L, result = ""),
    list(options = c("--result", "a value"), verbose = 4L, open = 1L, result = "a value"),
    list(options = c("--error", "E449: Invalid expression"), verbose = 4L, open = 0L,
         result = "E449: Invalid expression"),
    list(options = "--refuse", verbose = 4L, open = 0L, result = ""),
    list(options = NULL, verbose = 4L, open = 0L, result = ""),  # no such server
    list(options = NULL, verbose = 0L, open = 0L, result = NULL))
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    server <- paste0("SERVER", i)
    if (!is.null(case$options)) do.call(standin, c(list(msg, server), as.list(case$options)))
    child <- gate_child(msg, verbose = case$verbose)
    attach_browser(child, "OB")
    report <- gate(child, "RFillLibList()", server)
    expect_identical(report$open, case$open, info = i)
    expected_out <- if (is.null(case$result)) character() else
      c(sprintf("tessel_client(RFillLibList()): '%s'", server),
        paste0("Remoteexpr result: ", case$result))
    expect_identical(report$out, expected_out, info = i)
    child$quit()
  }
})

test_that("the message window answers peers while R waits at its prompt", {
  msg <- message_dir()
  log <- standin(msg, "PEER", "--request-back", "Ping()")
  child <- gate_child(msg, verbose = 0L)
  gate(child, "Hello()", "PEER")
  # The peer's request reaches R only through R's own event loop.
  deadline <- Sys.time() + 5
  while (length(log()) < 2 && Sys.time() < deadline) Sys.sleep(0.05)
  expect_identical(log(), c("Hello()", "error: "))
})
