# A notification to each real Neovim (Debian's 0.7 and the current 0.12) on
# the kept-open msgpack-RPC connection, as R pays for it after a command
# (Neovim's UpdateOB reads the workspace tree, bench/ob-reader.vim), against
# spawning `nvim --server SOCK --remote-expr` for the same request and
# against the budget of 1 ms. R and Neovim are pinned to one CPU.
source("bench/common.R")
source("tests/testthat/helper-child-r.R")
source("tests/testthat/helper-real-vim.R")
source("tests/testthat/helper-real-neovim.R")
skip <- function(message) stop(structure(class = c("skip", "condition"),
                                         list(message = message, call = NULL)))
test_path <- function(...) file.path("tests", "testthat", ...)

pin <- function(pid, cpu = "0") {
  if (system2("taskset", c("-a", "-pc", cpu, pid), stdout = FALSE) != 0)
    stop("taskset could not pin process ", pid)
}

bench_neovim <- function(kind, label) {
  nvim <- real_neovim(kind, instance = "test-instance", script = "bench/ob-reader.vim")
  writeLines(c(".GlobalEnv | Libraries", "", "{#x\t"),
             file.path(nvim$exchange, "globenv_test-instance"))
  pin(nvim$pid)
  expression <- "UpdateOB('GlobalEnv')"
  notify <- function() tessel:::vim_notify(expression, nvim$address)
  notify()  # probes the socket once, and opens the kept connection
  spawn <- function() system2(nvim$run[1], c(nvim$run[-1], "--server", nvim$inside,
                                             "--remote-expr", shQuote(expression)),
                              stdout = FALSE, stderr = FALSE)
  emit_pair(sprintf("notification, Neovim %s / nvim --remote-expr", label),
            side_by_side(notify, spawn, reps = 10, runs = 5), target = 0.05)
  each <- side_by_side(notify, function() NULL, reps = 300, runs = 5)
  emit(sprintf("notification, Neovim %s / 1 ms budget", label), each$a, 0.001,
       each$a / 0.001, NA, NA, target = 0.1)
}

run <- function() {
  pin(Sys.getpid())
  Sys.unsetenv("TESSEL_MSG_DIR")
  Sys.setenv(MARVOLT_TMPDIR = tempdir(), VIMINSTANCEID = "test-instance")
  suppressPackageStartupMessages(library(tessel))
  removeTaskCallback("tessel")
  for (peer in list(c("debian", "0.7"), c("current", "0.12")))
    tryCatch(bench_neovim(peer[1], peer[2]),
             skip = function(e) cat("bench-neovim-notify skipped:", conditionMessage(e), "\n"))
}
run()
