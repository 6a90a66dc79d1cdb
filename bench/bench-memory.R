# Memory: opening a list of 100,000 elements in the Object Browser, then
# closing and reopening it ten times, in a child R idle at its prompt.
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))
child_r <- start_child_r("memory", "L <- as.list(seq_len(100000)); invisible(gc())")
child <- child_r$process
port <- child_r$port
invisible(tessel_send(port, 3))
Sys.sleep(0.5)
before <- resident_mb(child$get_pid())
invisible(tessel_send(port, 5, "L$", timeout = 60))  # open: 100,000 lines written
opened <- resident_mb(child$get_pid())
for (i in 1:10) {
  invisible(tessel_send(port, 5, "L$", timeout = 60))
  invisible(tessel_send(port, 5, "L$", timeout = 60))
}
again <- resident_mb(child$get_pid())
emit("memory, opening a list of 100,000 elements (growth)", opened - before, before,
     (opened - before), NA, NA, target = 20, unit = "MB", scale = 1)
emit("memory, closing and reopening it 10 times (growth)", again - opened, opened,
     (again - opened), NA, NA, target = 0, unit = "MB", scale = 1)
invisible(child$kill())
