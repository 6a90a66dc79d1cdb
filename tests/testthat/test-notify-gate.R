# The notification gate in a child R, with vim-standin processes as the Vim
# servers: what it sends, what it prints, and how a failed
# delivery detaches the Object Browser.

# A child R at `verbose` (and `options`) whose helper g(expression, server) runs the gate
# once and prints, between markers, what the gate printed on each stream and
# whether the Object Browser is still attached.
gate_child <- function(msg_dir, verbose, attach = TRUE, env = character(),
                       options = list(), cleanup_env = parent.frame()) {
  child <- child_r(exchange_dir(cleanup_env),
                   options = c(list(tessel.verbose = verbose), options),
                   attach = attach, env = c(standin_env(msg_dir), env),
                   cleanup_env = cleanup_env)  # quits `child` of the calling test
  child$run(paste(
    "g <- function(e, s) {",
    "out <- textConnection('o', 'w', local = TRUE);",
    "err <- textConnection('m', 'w', local = TRUE);",
    "sink(out); sink(err, type = 'message');",
    "tessel:::vim_notify(e, s);",
    "sink(type = 'message'); sink(); close(out); close(err);",
    "st <- tessel:::tessel_state();",
    "r <- list(out = o, err = m, open = st$browser_open);",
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
  msg <- standin_dir()
  log <- vim_server(msg, "EARLY")
  child <- gate_child(msg, verbose = 4L, attach = FALSE)
  report <- gate(child, "UpdateOB('both')", "EARLY")
  expect_identical(report[c("out", "err")], list(out = character(), err = character()))
  expect_identical(log(), character())
})

test_that("a notification with no transport set up, or after Stop, reaches no server", {
  msg <- standin_dir()
  log <- vim_server(msg, "OB")
  test_env <- environment()
  children <- list(
    "without an exchange directory" = function()
      gate_child(msg, 4L, env = c(MARVOLT_TMPDIR = NA), cleanup_env = test_env),
    "after Stop" = function() {
      child <- gate_child(msg, 4L, cleanup_env = test_env)
      attach_browser(child, "OB")
      child$run("detach('package:tessel')")
      child
    })
  for (name in names(children)) {
    child <- children[[name]]()
    report <- gate(child, "Late()", "OB")
    expect_identical(report[c("out", "err", "open")],
                     list(out = c("tessel_client(Late()): 'OB'", "Remoteexpr result: "),
                          err = character(), open = 0L), info = name)
    child$quit()
  }
  expect_false("Late()" %in% log())
})

test_that("a browser command that sends nothing leaves nothing to swallow", {
  msg <- standin_dir()
  log <- vim_server(msg, "OB")
  child <- gate_child(msg, verbose = 4L)
  attach_browser(child, "OB")
  tessel:::tessel_send(child$port(), 6, "1")  # open all nodes: sends nothing
  sent <- gate(child, "First()", "OB")
  expect_identical(sent$out, c("tessel_client(First()): 'OB'", "Remoteexpr result: "))
  expect_true("First()" %in% log())
})

test_that("an empty server name is traced and dropped", {
  msg <- standin_dir()
  log <- vim_server(msg, "OB")
  for (verbose in 3:4) {
    child <- gate_child(msg, verbose = verbose)
    attach_browser(child, "OB")
    before <- log()
    report <- gate(child, "UpdateOB('both')", "")
    expect_identical(report$out, "tessel_client(UpdateOB('both')): ''", info = paste("verbose", verbose))
    expected_err <- if (verbose == 4L)
      "tessel_vimclient() called although Vim servername is undefined" else character()
    expect_identical(report$err, expected_err, info = paste("verbose", verbose))
    expect_identical(report$open, 1L, info = paste("verbose", verbose))
    expect_identical(log(), before, info = paste("verbose", verbose))
    child$quit()
  }
})

test_that("the server's answer decides whether the Object Browser stays attached", {
  msg <- standin_dir()
  vim_server(msg, "OB")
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
    if (!is.null(case$options)) do.call(vim_server, c(list(msg, server), as.list(case$options)))
    child <- gate_child(msg, verbose = case$verbose)
    attach_browser(child, "OB")
    report <- gate(child, "RFillLibList()", server)
    expect_identical(report$open, case$open, info = paste("case", i))
    expected_out <- if (is.null(case$result)) character() else
      c(sprintf("tessel_client(RFillLibList()): '%s'", server),
        paste0("Remoteexpr result: ", case$result))
    expect_identical(report$out, expected_out, info = paste("case", i))
    child$quit()
  }
})

test_that("the message window answers peers while R waits at its prompt", {
  msg <- standin_dir()
  log <- vim_server(msg, "PEER", "--request-back", "Ping()")
  child <- gate_child(msg, verbose = 0L)
  gate(child, "Hello()", "PEER")
  # The peer's request reaches R only through R's own event loop.
  deadline <- Sys.time() + 5
  while (length(log()) < 2 && Sys.time() < deadline) Sys.sleep(0.05)
  expect_identical(log(), c("Hello()", "error: "))
})

test_that("notifications announce utf-8, other text R's native encoding", {
  msg <- standin_dir()
  log <- vim_server(msg, "ENC", "--log-encodings")
  cafe <- "rawToChar(as.raw(c(0x53, 0x28, 0x63, 0x61, 0x66, 0xe9, 0x29)))"  # S(caf\xe9)
  for (locale in list(c("C", "latin1"), c("C.UTF-8", "utf-8"))) {
    child <- gate_child(msg, verbose = 0L, env = c(LC_ALL = locale[1]))
    before <- length(log())
    child$run(sprintf("g(%s, 'ENC'); g('UpdateOB(\\'both\\')', 'ENC')", cafe))
    got <- log()
    got <- got[seq_along(got) > before]
    expect_identical(got[c(1, 3, 4)],
                     c(paste0("encoding: ", locale[2]), "encoding: utf-8", "UpdateOB('both')"),
                     info = locale[1])
    expect_identical(charToRaw(got[2]), as.raw(c(0x53, 0x28, 0x63, 0x61, 0x66, 0xe9, 0x29)),
                     info = locale[1])
    child$quit()
  }
})

# A socket server that records what its clients send, at a path in a folder
# every user may write; with `uid`, it runs as that user. Returns its path
# and a function giving its "connection <bytes>" lines so far.
recording_socket_server <- function(uid = NA, env = parent.frame()) {
  program <- build_tool("socket-recorder")
  if (!is.na(uid)) {
    program <- c("setpriv", sprintf("--reuid=%d", uid), sprintf("--regid=%d", uid),
                 "--clear-groups", program)
    # Root outside a user namespace only (make test-r keeps the real ids).
    if (!nzchar(Sys.which("setpriv")) ||
        suppressWarnings(system2("setpriv", c(program[2:4], "true"),
                                 stdout = FALSE, stderr = FALSE)) != 0)
      skip("running a server as another user needs root and setpriv")
  }
  dir <- tempfile("vim-server-", tmpdir = "/tmp")
  dir.create(dir)
  Sys.chmod(dir, "1777", use_umask = FALSE)
  path <- file.path(dir, "VIM")
  proc <- processx::process$new(program[1], c(program[-1], path), stdout = "|", stderr = "|",
                                cleanup = TRUE)
  withr_defer(function() { proc$kill(); unlink(dir, recursive = TRUE) }, env)
  deadline <- Sys.time() + 5
  line <- character()
  while (length(line) == 0 && proc$is_alive() && Sys.time() < deadline) {
    proc$poll_io(100)
    line <- proc$read_output_lines()
  }
  if (!identical(line, "ready")) stop("socket-recorder did not listen: ", line, proc$read_error())
  seen <- character()
  list(path = path, connections = function() {
    proc$poll_io(200)
    seen <<- c(seen, proc$read_output_lines())
    seen
  })
}

test_that("a socket server of another user is sent nothing and detaches the Object Browser", {
  trace <- "tessel: Vim server '%s' belongs to another user; nothing was sent.\n"
  # Whose server it is; whether it receives bytes and the browser stays.
  owners <- list(list(uid = NA, sent = TRUE, open = "1"),
                 list(uid = 65534L, sent = FALSE, open = "0"))
  for (owner in owners) {
    server <- recording_socket_server(owner$uid)
    child <- child_r(exchange_dir(), editor = server$path,
                     options = list(tessel.verbose = 3L))
    tessel_send(child$port(), 7, server$path)
    err <- paste0(child$run("x <- 1")$err, child$run("library(tools)")$err)
    connections <- server$connections()
    expect_true(length(connections) > 0, info = owner$uid)
    expect_identical(any(connections != "connection 0"), owner$sent, info = owner$uid)
    expect_identical(grepl(sprintf(trace, server$path), err, fixed = TRUE),
                     !owner$sent, info = owner$uid)
    expect_identical(child$show("tessel:::tessel_state()$browser_open"), owner$open,
                     info = owner$uid)
    child$quit()
  }
})

test_that("tessel.vimprotocol names the protocol of a socket server that is silent at the probe", {
  # The recorder reads the probe and all else and never answers: by the probe
  # alone a JSON Vim, sent JSON; named binary, sent the binary protocol's
  # request. Another value warns and leaves it to the probe.
  json <- '{"type":"expr","str":"1+1","version":1}\n'
  cases <- list(list(protocol = NA, json = TRUE), list(protocol = "json", json = TRUE),
                list(protocol = "binary", json = FALSE), list(protocol = "msgpack", json = TRUE))
  for (case in cases) {
    server <- recording_socket_server()
    options <- if (is.na(case$protocol)) list() else list(tessel.vimprotocol = case$protocol)
    child <- child_r(exchange_dir(), options = options)
    expect_identical(grepl("option tessel.vimprotocol is neither", child$attach_output$err,
                           fixed = TRUE),
                     identical(case$protocol, "msgpack"), info = case$protocol)
    # The probe, then the request. A machine too loaded to let the recorder
    # read the probe within the deadline makes it busy: nothing is sent then,
    # and the next notification probes again.
    for (try in 1:5) {
      child$run(sprintf("tessel:::vim_notify('1+1', '%s')", server$path))
      connections <- server$connections()
      if (any(connections != "connection 9")) break
    }
    expect_identical(connections[-length(connections)],
                     rep("connection 9", length(connections) - 1), info = case$protocol)
    request <- as.integer(sub("connection ", "", connections[length(connections)]))
    expect_gt(request, 9)
    expect_identical(request == nchar(json), case$json, info = case$protocol)
    child$quit()
  }
})

test_that("a server that takes no messages holds R no longer than tessel.vimwait", {
  msg <- standin_dir()
  log <- vim_server(msg, "HUNG")
  server <- attr(log, "process")
  # NULL: the default wait of 5 s. The request may take 20 ms even when the
  # wait is shorter.
  for (wait in list(0, 0.05, NULL)) {
    label <- paste("wait", if (is.null(wait)) "default" else wait)
    child <- gate_child(msg, verbose = 0L, options = list(tessel.vimwait = wait))
    attach_browser(child, "HUNG")
    server$suspend()
    took <- as.numeric(child$show(
      "system.time(tessel:::vim_notify('UpdateOB(\\'both\\')', 'HUNG'))[['elapsed']]"))
    server$resume()
    expect_lt(took, max(if (is.null(wait)) 5 else wait, 0.02) + 0.05, label = label)
    expect_identical(child$show("tessel:::tessel_state()$browser_open"), "0", label = label)
    expect_match(child$err, "did not answer 'UpdateOB('both')'", fixed = TRUE, label = label)
    child$quit()
  }
})

test_that("floods of replies leave R's memory bounded", {
  msg <- standin_dir()
  test_env <- environment()
  flood_log <- vim_server(msg, "FLOOD", "--flood", "2000")
  child <- gate_child(msg, verbose = 0L)
  resident <- function() {
    status <- readLines(sprintf("/proc/%d/status", child$proc$get_pid()))
    as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE))) * 1024
  }
  flooded <- function(log) {
    deadline <- Sys.time() + 60
    while (!"flooded 2000" %in% log() && Sys.time() < deadline) Sys.sleep(0.05)
    "flooded 2000" %in% log()
  }
  # 2,000 replies of 64 KB from the server once its request is over, then
  # from a window that R never sent to.
  floods <- list(
    server = function() { gate(child, "UpdateOB('both')", "FLOOD"); flood_log },
    stranger = function() vim_server(msg, "STRANGER", "--flood-untitled", "2000",
                                     env = test_env))
  for (name in names(floods)) {
    before <- resident()
    log <- floods[[name]]()
    expect_true(flooded(log), label = name)
    child$run("invisible(NULL)")
    # A sanitizer keeps freed memory in quarantine: resident size says nothing there.
    if (memory_is_measurable()) expect_lt(resident() - before, 10 * 2^20, label = name)
  }
})
