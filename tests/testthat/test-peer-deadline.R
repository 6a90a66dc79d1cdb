# Socket servers that misbehave hold R no longer than a notification's
# deadline: min(100 ms, tessel.vimwait) for the answer, at least 20 ms for
# reaching the server, and 50 ms of slack.

# A hostile-socket-vim in `mode` at a fresh path; returns its path and a
# function giving its "probe" and "request" lines so far.
hostile_socket_vim <- function(mode, env = parent.frame()) {
  dir <- tempfile("vim-hostile-", tmpdir = "/tmp")
  dir.create(dir, mode = "0700")
  path <- file.path(dir, "VIM")
  proc <- processx::process$new(build_tool("hostile-socket-vim"), c(mode, path),
                                stdout = "|", stderr = "|", cleanup = TRUE)
  withr_defer(function() { proc$kill(); unlink(dir, recursive = TRUE) }, env)
  proc$poll_io(5000)
  line <- proc$read_output_lines()
  if (!identical(line, "ready")) stop("hostile-socket-vim did not listen: ", line)
  seen <- character()
  list(path = path, lines = function() {
    proc$poll_io(100)
    seen <<- c(seen, proc$read_output_lines())
    seen
  })
}

# The longest of `times` notifications from the child, in seconds.
longest_notification <- function(child, server, times = 5L) {
  as.numeric(child$show(sprintf(
    "max(vapply(1:%d, function(i) system.time(tessel:::vim_notify(\"UpdateOB('GlobalEnv')\", %s))[['elapsed']], 0))",
    times, deparse(server))))
}

deadline_of <- function(vimwait) max(min(vimwait, 0.1), 0.02) + 0.05

test_that("a misbehaving socket server holds R no longer than the deadline", {
  for (mode in c("flood", "late", "never")) {
    server <- hostile_socket_vim(mode)
    for (vimwait in c(0, 0.05, 5)) {
      child <- child_r(exchange_dir(), options = list(tessel.vimwait = vimwait))
      cost <- longest_notification(child, server$path)
      expect_lt(cost, deadline_of(vimwait), label = sprintf("%s, vimwait %g", mode, vimwait))
      expect_identical(child$show("1L + 1L"), "2")
      child$quit()
    }
  }
})

test_that("a socket whose mode changes after each connection is probed once", {
  server <- hostile_socket_vim("chmod")
  child <- child_r(exchange_dir())
  longest_notification(child, server$path, times = 1L)  # the probe's own 30 ms
  cost <- longest_notification(child, server$path, times = 10L)
  # A request queued behind one in flight goes from R's idle timer: the last
  # may come a little after the call returned.
  give_up <- Sys.time() + 2
  repeat {
    lines <- server$lines()
    if (sum(lines == "request") >= 11L || Sys.time() > give_up) break
  }
  expect_identical(sum(lines == "probe"), 1L)
  expect_identical(sum(lines == "request"), 11L)
  expect_lt(cost, 0.02)
  child$quit()
})
