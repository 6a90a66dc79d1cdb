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

# The session key: tessel_key_<VIMINSTANCEID> in the exchange directory, the
# port and the key; a keyed datagram is the byte 0, "tessel-key", the key's
# 32 digits and the datagram.
key_file <- function(dir) file.path(dir, paste0("tessel_key_", test_instance))
keyed_hex <- function(datagram, key) {
  paste(format(c(as.raw(0), charToRaw("tessel-key"), charToRaw(key), charToRaw(datagram))),
        collapse = "")
}

test_that("a datagram with the right key is served whoever sends it, one with a wrong or short key by nobody", {
  as_nobody("true")
  version <- paste0(tessel_version, " tessel ", test_instance)
  senders <- list(user = list(nobody = FALSE), other_user = list(nobody = TRUE),
                  other_user_bound = list(nobody = TRUE, bind = "127.0.0.1"))
  for (required in c(FALSE, TRUE)) {
    dir <- exchange_dir()
    child <- child_r(dir, options = list(tessel.requirekey = required))
    port <- child$port(dir = dir)
    key <- readLines(key_file(dir))[2]
    wrong <- chartr("0123456789abcdef", "123456789abcdef0", key)
    planted <- file.path(dir, "planted")
    # The user's unkeyed datagram first: each refusal holds new sockets back.
    cases <- list(
      none = list(hex = hex("\x02"), reply = version),
      right = list(hex = keyed_hex("\x02", key), reply = version),
      wrong = list(hex = keyed_hex(sprintf("file.create('%s')", planted), wrong), reply = NULL),
      short = list(hex = substr(keyed_hex(sprintf("file.create('%s')", planted), key), 1, 2 * 42),
                   reply = NULL))
    for (sender in names(senders)) for (name in names(cases)) {
      info <- paste("required", required, sender, name)
      case <- cases[[name]]
      expected <- case$reply
      if (name == "none" && (required || sender != "user")) expected <- NULL
      flags <- c(list("send", port = port, send = case$hex, `reply-timeout` = 0.3,
                      nobody = senders[[sender]]$nobody), senders[[sender]]["bind"])
      out <- do.call(sender_peer, flags[!vapply(flags, is.null, NA)])
      replies <- if (is.null(expected)) "replies 0\n" else paste0("reply: ", expected, "\nreplies 1\n")
      expect_identical(out, replies, info = info)
    }
    expect_false(file.exists(planted))
    expect_true(child$wait_err("(a wrong key)"))
    expect_true(child$wait_err("(a key cut short)"))
    if (required) expect_true(child$wait_err("(no key, which option tessel.requirekey asks for)"))
    # Evaluation, keyed, from another user; the reply is the evaluation's.
    Sys.sleep(1.1)
    out <- sender_peer("send", port = port, send = keyed_hex("1L + 41L", key), nobody = TRUE,
                       `reply-timeout` = 2)
    expect_identical(out, "reply: UNKNOWN\nreplies 1\n", info = required)
    expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n", info = required)
    child$quit()
  }
})

test_that("a datagram that starts with 0 without the key's magic is still R code", {
  dir <- exchange_dir()
  child <- child_r(dir)
  port <- child$port()
  for (datagram in list(as.raw(0), c(as.raw(0), charToRaw("tessel-ke")),
                        c(as.raw(0), charToRaw("tessel-kex")))) {
    unlink(file.path(dir, "eval_reply"))
    expect_identical(tessel_send(port, datagram), "UNKNOWN")
    expect_identical(file_bytes(file.path(dir, "eval_reply")), "EMPTY\n")
  }
})

test_that("a keyed datagram carries up to 5,012 bytes less its header", {
  dir <- exchange_dir()
  child <- child_r(dir)
  port <- child$port(dir = dir)
  # 43 bytes of header: the byte 0, "tessel-key" and 32 digits.
  code <- function(size) paste0(strrep(" ", size - 3), "42L")
  expect_identical(tessel_send(port, code(5012 - 43), dir = dir), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
  expect_identical(tessel_send(port, code(5012 - 42), dir = dir),
                   "Error: Datagram too long. [tessel]")
})

test_that("the key's file is the user's alone, names the port, and is made anew at each attach and removed at detach", {
  dir <- exchange_dir()
  child <- child_r(dir)
  path <- key_file(dir)
  first <- readLines(path)
  expect_identical(format(file.info(path)$mode), "600")
  expect_identical(first[1], as.character(child$port()))
  expect_match(first[2], "^[0-9a-f]{32}$")
  expect_identical(file_bytes(path), paste0(first[1], "\n", first[2], "\n"))
  child$run("detach('package:tessel')")
  expect_false(file.exists(path))
  child$run("library(tessel)")
  again <- readLines(path)
  expect_false(identical(again[2], first[2]))
  expect_identical(sender_peer("send", port = child$port(), send = keyed_hex("\x02", first[2]),
                               `reply-timeout` = 0.3), "replies 0\n")
})

test_that("tessel_send() and tessel_find() send the key of the R they send to, and to no other port", {
  dir <- exchange_dir()
  child <- child_r(dir, options = list(tessel.requirekey = TRUE))
  version <- paste0(tessel_version, " tessel ", test_instance)
  expect_true(is.na(tessel_find(test_instance, timeout = 0.3)))
  port <- tessel_find(test_instance, dir = dir)
  expect_false(is.na(port))
  expect_identical(tessel_send(port, 2, dir = dir), version)
  expect_error(tessel_send(port, 2, timeout = 0.3), "no reply")
  # Another port named by a key file gets that file's key; one named by a
  # file that others may read gets no key at all.
  elsewhere <- held_socket(address = "127.0.0.1")
  other_key <- strrep("ab", 16)
  planted <- file.path(dir, "tessel_key_elsewhere")
  for (mode in c("0600", "0644")) {
    writeLines(c(elsewhere$port, other_key), planted)
    Sys.chmod(planted, mode, use_umask = FALSE)
    expect_identical(tessel_find(test_instance, ports = c(port, elsewhere$port), dir = dir,
                                 timeout = 0.3), port)
    elsewhere$proc$poll_io(2000)
    got <- elsewhere$proc$read_output_lines()
    sent <- if (mode == "0600") paste0("\\x00tessel-key", other_key, "\\x02") else "\\x02"
    expect_identical(got, paste0("reply: ", sent), info = mode)
  }
})
