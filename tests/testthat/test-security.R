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
    expect_identical(child$attach_output$err, warning_output(sprintf(paste0(
      "Error: Could not create the message window: the message directory %s cannot be made ",
      "or is not private to this user (it must be a directory of mode 0700 that the user ",
      "owns), so Vim will not be notified. [tessel]\n"), messages)), info = mode)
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
rules_reply <- paste(
  "Refused: tessel serves only a socket that no other user could stand in for: send from",
  "an unbound, unconnected UDP socket and keep it open until the reply, or set",
  "options(tessel.checksender = FALSE) in R before attaching tessel. [tessel]")

# tools/sender-peer in `mode` with the flags given (names without dashes),
# as uid 65534 when `nobody`; started, or run to its end (`wait`: its output).
sender_peer <- function(mode, ..., nobody = FALSE, wait = TRUE) {
  flags <- list(...)
  args <- c(mode, as.vector(rbind(paste0("--", names(flags)),
                                  vapply(flags, format, "", scientific = FALSE))))
  tool <- build_tool("sender-peer")
  proc <- if (nobody) processx::process$new("setpriv", c(as_nobody(tool), args), stdout = "|",
                                            stderr = "|", cleanup = TRUE)
          else processx::process$new(tool, args, stdout = "|", stderr = "|", cleanup = TRUE)
  if (!wait) return(proc)
  proc$wait(60000)
  proc$read_all_output()
}

# A socket of the user's held by sender-peer until the calling test ends;
# its port.
held_socket <- function(..., env = parent.frame()) {
  holder <- sender_peer("hold", ..., wait = FALSE)
  withr_defer(function() holder$kill(), env)
  holder$poll_io(5000)
  line <- holder$read_output_lines(n = 1)
  if (!startsWith(line, "ready ")) stop("sender-peer did not bind: ", line)
  list(proc = holder, port = as.integer(sub("ready ", "", line)))
}

# The CPU seconds of all of a process's threads.
cpu_seconds <- function(pid) {
  tasks <- list.files(sprintf("/proc/%d/task", pid), full.names = TRUE)
  sum(vapply(file.path(tasks, "schedstat"),
             function(f) as.numeric(strsplit(readLines(f), " ")[[1]][1]), 0)) / 1e9
}

# The named numbers of a peer's summary line ("sent 3 served 3 ...").
summary_counts <- function(output) {
  words <- strsplit(tail(strsplit(output, "\n")[[1]], 1), " ")[[1]]
  stats::setNames(as.numeric(words[c(FALSE, TRUE)]), words[c(TRUE, FALSE)])
}

# Another user can send from 127.0.0.1:Q whenever no socket holds Q on every
# address: from 127.0.0.2:Q with an IP_PKTINFO source (forge), or beside a
# SO_REUSEADDR socket of the user's on a fixed port (twin). The lookup then
# names a socket of the user's: the listener itself, another tessel's, a
# socket connected to the listener, a mDNS-like service.
test_that("another user standing in for a socket of the user's runs nothing, writes nothing and leaves R idle", {
  as_nobody("true")
  dir <- exchange_dir()
  child <- child_r(dir)
  port <- child$port()
  other_dir <- exchange_dir()
  other <- child_r(other_dir, instance = paste0(test_instance, "-other"))
  other_port <- tessel_find(other$instance)
  # Without the check, only the listener's own address is dropped.
  unchecked_dir <- exchange_dir()
  unchecked <- child_r(unchecked_dir, instance = paste0(test_instance, "-unchecked"),
                       options = list(tessel.checksender = FALSE))
  unchecked_port <- tessel_find(unchecked$instance)
  connected <- held_socket(connect = port)
  service <- held_socket(address = "0.0.0.0", as = 5353, reuseaddr = 1)
  cases <- list(
    listener_itself = list(mode = "forge", as = port, child = child, dir = dir),
    listener_itself_unchecked = list(mode = "forge", as = unchecked_port, child = unchecked,
                                     dir = unchecked_dir),
    another_tessel = list(mode = "forge", as = other_port, child = child, dir = dir),
    connected_socket = list(mode = "forge", as = connected$port, child = child, dir = dir),
    reuseaddr_twin = list(mode = "twin", as = 5353, child = child, dir = dir))
  all_dirs <- c(dir, other_dir, unchecked_dir)
  files_before <- list.files(all_dirs, all.files = TRUE, no.. = TRUE)
  for (name in names(cases)) {
    case <- cases[[name]]
    planted <- file.path(case$dir, name)
    sent <- sender_peer(case$mode, port = case$child$port(), as = case$as,
                        send = hex(sprintf("file.create('%s')", planted)), nobody = TRUE)
    expect_match(sent, "^(forged|twin) 1 from 127.0.0.1:", info = name)
    Sys.sleep(0.3)
    pid <- case$child$proc$get_pid()
    start <- cpu_seconds(pid)
    Sys.sleep(1)
    # Answered, a datagram from R's own address makes R answer itself for ever.
    expect_lt(cpu_seconds(pid) - start, 0.2, label = paste(name, "CPU seconds in a second"))
    expect_false(file.exists(planted), info = name)
  }
  expect_identical(list.files(all_dirs, all.files = TRUE, no.. = TRUE), files_before)
  expect_false(grepl("UNKNOWN", paste(child$drain()$err, unchecked$drain()$err), fixed = TRUE))
  # No reply went to the other tessel, which would have refused it.
  expect_false(grepl("refused", other$drain()$err, fixed = TRUE))
  # The forged datagrams named the user's own sockets: the user is not held back.
  expect_identical(tessel_send(port, "1L + 1L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n")
})

test_that("one refused datagram a second from another user leaves the user's peer that keeps its socket served", {
  child <- child_r(exchange_dir())
  port <- child$port()
  trickle <- sender_peer("trickle", port = port, seconds = 5.5, every = 1, nobody = TRUE, wait = FALSE)
  Sys.sleep(0.1)
  own <- summary_counts(sender_peer("peer", port = port, seconds = 5, every = 0.025,
                                    send = paste(hex("\x02"), hex("1L + 1L"), sep = ",")))
  trickle$wait(10000)
  cat(sprintf("\nthe user's peer beside one refused datagram a second: %g of %g served\n",
              own[["served"]], own[["sent"]]))
  expect_gt(own[["sent"]], 100)
  expect_gte(own[["served"]] / own[["sent"]], 0.95)
  expect_true(child$wait_err("(socket of uid 65534)"))
})

test_that("the user's own peers are served, and one whose address another user could take is told why once a second", {
  child <- child_r(exchange_dir())
  port <- child$port()
  version <- paste0(tessel_version, " tessel ", test_instance)
  expect_identical(tessel_send(port, 2), version)
  kept <- summary_counts(sender_peer("peer", port = port, seconds = 0.5, every = 0.05, send = hex("\x02")))
  expect_identical(kept[["served"]], kept[["sent"]])
  told <- list(
    connected = list(flags = list(connect = 1), why = "a connected socket of yours"),
    bound_address = list(flags = list(bind = "127.0.0.1"), why = "a socket of yours bound to one address"),
    fixed_port = list(flags = list(bind = "0.0.0.0", as = 5354),
                      why = "a socket of yours on the fixed port 5354, outside the ports"))
  for (name in names(told)) {
    case <- told[[name]]
    Sys.sleep(1.1)
    send <- function() do.call(sender_peer, c(list("send", port = port, send = hex("\x02"),
                                                   `reply-timeout` = 0.2), case$flags))
    first <- send()
    again <- send()
    expect_identical(first, paste0("reply: ", rules_reply, "\nreplies 1\n"), info = name)
    expect_identical(again, "replies 0\n", info = name)
    expect_true(child$wait_err(case$why), info = name)
    expect_identical(lengths(regmatches(child$err, gregexpr(case$why, child$err, fixed = TRUE))), 1L,
                     info = name)
  }
  expect_true(child$wait_err(paste(
    "send from an unbound, unconnected socket and keep it open until the reply, or set",
    "options(tessel.checksender = FALSE) before attaching tessel.\n")))
  expect_identical(tessel_send(port, 2), version)
})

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
  expect_true(child$wait_err("tessel: another user may be sending to tessel: for one second, datagrams from sockets not seen before are refused.\n"))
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
