# Who can reach a running tessel: loopback senders on 127.0.0.1 only, and for
# notifications only windows in a message directory private to the user.

test_that("the listener is bound to 127.0.0.1 only", {
  child <- child_r(exchange_dir())
  port <- child$port()
  udp <- readLines("/proc/net/udp")[-1]
  local <- vapply(strsplit(trimws(udp), " +"), `[`, "", 2)
  mine <- local[endsWith(local, sprintf(":%04X", port))]
  expect_identical(mine, sprintf("0100007F:%04X", port))
})

test_that("a datagram from an address that is not loopback gets no reply", {
  if (!private_network()) skip("needs a private network namespace (make test runs in one)")
  child <- child_r(exchange_dir())
  system("ip addr add 192.0.2.1/32 dev lo 2>/dev/null")
  senders <- c(`192.0.2.1` = 1, `127.0.0.2` = 0)  # datagrams lost
  for (from in names(senders)) {
    proc <- processx::run(build_tool("datagram-fuzz"),
      c("--port", child$port(), "--instance", child$instance, "--mode", "load",
        "--count", "1", "--reply-timeout", "1", "--from", from), error_on_status = FALSE)
    expect_match(proc$stdout, sprintf("^sent 1 replies %d lost %d ", 1 - senders[[from]],
                                      senders[[from]]), info = from)
  }
  expect_identical(tessel_send(child$port(), 2), paste0(tessel_version, " tessel ", test_instance))
})

test_that("a message directory that others may use is refused with a clear message", {
  cases <- c(group_and_others = "0755", others_only = "0703")
  for (mode in names(cases)) {
    messages <- tempfile("msg")
    dir.create(messages)
    Sys.chmod(messages, cases[[mode]], use_umask = FALSE)
    child <- child_r(exchange_dir(), env = standin_env(messages))
    expect_identical(child$attach_output$err, sprintf(paste0(
      "Error: Could not create the message window: the message directory %s cannot be made ",
      "or is not private to this user (it must be a directory of mode 0700 that the user ",
      "owns), so Vim will not be notified. [tessel]\n"), messages), info = mode)
    expect_length(dir(messages), 0)
    expect_match(child$run("cat('alive\\n')")$out, "alive", info = mode)
    child$quit()
    unlink(messages, recursive = TRUE)
  }
})

# Another user's datagrams: sent by the test peer as uid 65534 ("nobody"),
# which needs root and a network of the test run's own without a user
# namespace (make test as root runs the suite so).
as_nobody <- function(tool) {
  if (!private_network() || Sys.info()[["effective_user"]] != "root" ||
      !nzchar(Sys.which("setpriv")) ||
      system2("setpriv", c("--reuid=65534", "--regid=65534", "--clear-groups", "true")) != 0)
    skip("needs root in a private network namespace that keeps the real user ids")
  c("--reuid=65534", "--regid=65534", "--clear-groups", tool)
}

peer_as_nobody <- function(child, flags) {
  processx::process$new("setpriv", c(as_nobody(build_tool("datagram-fuzz")),
    "--port", child$port(), "--instance", child$instance, flags),
    stdout = "|", stderr = "|", cleanup = TRUE)
}

hex <- function(text) paste(format(charToRaw(text)), collapse = "")

quarantined_reply <- "Refused: another user sent to tessel; try again in a second. [tessel]"

test_that("another user's datagrams change nothing in R, get no reply and are reported", {
  dir <- exchange_dir()
  planted <- file.path(dir, "intruded")
  cases <- list(
    evaluation = list(datagram = sprintf("file.create('%s')", planted), quarantine = TRUE),
    assignment = list(datagram = "assign('intruded', TRUE, globalenv())", quarantine = TRUE),
    busy = list(datagram = "\x09", quarantine = TRUE),
    browser = list(datagram = "\x07intruder-server", quarantine = TRUE),
    version = list(datagram = "\x02", quarantine = FALSE))
  child <- child_r(dir, editor = "EDITOR")
  port <- child$port()
  for (name in names(cases)) {
    case <- cases[[name]]
    peer <- peer_as_nobody(child, c("--send", hex(case$datagram), "--reply-timeout", "0.2"))
    expect_true(child$wait_err("(socket of uid 65534)"), info = name)
    expect_identical(tessel_send(port, 2) == quarantined_reply, case$quarantine, info = name)
    peer$wait(10000)
    expect_match(peer$read_all_output(), "replies 0 ", info = name)
    child$err <- ""
    Sys.sleep(1.1)
    expect_identical(tessel_send(port, "1L + 1L"), "UNKNOWN", info = name)
    expect_identical(readLines(file.path(dir, "eval_reply")), "2", info = name)
  }
  expect_false(file.exists(planted))
  state <- child$show("with(tessel:::tessel_state(), c(exists('intruded'), busy, browser_server))")
  expect_identical(state, "FALSE 0 ")
})

test_that("a flood from another user is refused whole, and the user's own datagrams are told why", {
  child <- child_r(exchange_dir())
  port <- child$port()
  flood <- peer_as_nobody(child, c("--mode", "load", "--seconds", "2", "--reply-timeout", "0.001"))
  Sys.sleep(0.5)
  expect_identical(tessel_send(port, 2), quarantined_reply)
  flood$wait(10000)
  expect_match(flood$read_all_output(), "replies 0 ")
  expect_true(child$wait_err("tessel: another user may be sending to tessel: every datagram is refused for one second.\n"))
  refusals <- regmatches(child$err, gregexpr("refused a datagram from", child$err))[[1]]
  expect_lt(length(refusals), 20)  # the report is rate-limited
  Sys.sleep(1.1)
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel ", test_instance))
})

test_that("with tessel.checksender FALSE another user's datagrams are served", {
  child <- child_r(exchange_dir(), options = list(tessel.checksender = FALSE))
  peer <- peer_as_nobody(child, c("--send", hex("\x02"), "--reply-timeout", "2"))
  peer$wait(10000)
  expect_match(peer$read_all_output(), "replies 1 ")
  expect_false(grepl("refused", child$drain()$err))
})
