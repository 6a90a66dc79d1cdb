# Load: datagrams as fast as one client sends them (request, then reply),
# mixed with top-level commands and browser commands, for a time budget
# (TESSEL_LOAD_SECONDS: a few seconds in CI, 30 under make soak).

test_that("a stream of datagrams loses no reply and leaves memory flat", {
  dir <- exchange_dir()
  child <- child_r(dir)
  child$run("load_value <- data.frame(a = 1:3, b = letters[1:3])")
  seconds <- peer_budget("TESSEL_LOAD_SECONDS", 5)
  warm <- run_datagram_peer(child, list(mode = "load", seed = 1, count = 2000, seconds = seconds))
  expect_equal(warm[["status"]], 0)
  before <- child_rss_kb(child)
  run <- run_datagram_peer(child, list(mode = "load", seed = 2, count = 1e9, seconds = seconds),
                           command = "load_value$a <- rev(load_value$a)")
  after <- child_rss_kb(child)
  cat(sprintf("\nload: %g datagrams in %.1f s, %.0f per second held, %g busy, %g top-level commands; resident %g kB -> %g kB\n",
              run[["sent"]], run[["seconds"]], run[["rate"]], run[["busy"]], run[["commands"]],
              before, after))
  expect_identical(attr(run, "errors"), "")
  expect_equal(run[c("lost", "wrong", "extra", "status")],
               c(lost = 0, wrong = 0, extra = 0, status = 0))
  if (memory_is_measurable()) expect_lt(after - before, 8192)
  expect_identical(tessel_send(child$port(), "nrow(load_value)"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "3\n")
})
