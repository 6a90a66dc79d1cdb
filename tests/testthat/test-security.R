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
