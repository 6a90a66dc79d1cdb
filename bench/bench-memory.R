# Memory: opening a list of 100,000 elements in the Object Browser, then
# closing and reopening it ten times, in a child R idle at its prompt.
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))
dir <- tempfile("bench-memory")
dir.create(dir)
id <- paste0("bench-memory-", Sys.getpid())
child <- processx::process$new(file.path(R.home("bin"), "R"),
                               c("--interactive", "--no-readline", "--vanilla", "-q"),
                               stdin = "|", stdout = "|", stderr = "|", cleanup = TRUE,
                               env = c("current", MARVOLT_TMPDIR = dir, VIMINSTANCEID = id))
child$write_input("library(tessel); L <- as.list(seq_len(100000)); invisible(gc())\n")
port <- NA
while (is.na(port)) port <- tessel_find(id, timeout = 0.2)
tessel_send(port, 3)
Sys.sleep(0.5)
before <- resident_mb(child$get_pid())
tessel_send(port, 5, "L$", timeout = 60)      # open: 100,000 lines written
opened <- resident_mb(child$get_pid())
for (i in 1:10) {
  tessel_send(port, 5, "L$", timeout = 60)
  tessel_send(port, 5, "L$", timeout = 60)
}
again <- resident_mb(child$get_pid())
emit("memory, opening a list of 100,000 elements (growth)", opened - before, before,
     (opened - before), NA, NA, target = 20, unit = "MB", scale = 1)
emit("memory, closing and reopening it 10 times (growth)", again - opened, opened,
     (again - opened), NA, NA, target = 0, unit = "MB", scale = 1)
child$kill()
