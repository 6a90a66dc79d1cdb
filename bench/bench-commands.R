# Whole commands: a child R runs 2,000 top-level commands from its stdin,
# with tessel attached and the Object Browser open, against the same R
# without tessel; with an empty workspace and with 10,000 objects.
source("bench/common.R")

commands_seconds <- function(with_tessel, objects) {
  dir <- tempfile("bench-commands")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  setup <- c(
    if (objects > 0)
      sprintf("for (i in seq_len(%d)) assign(sprintf('v%%05d', i), i); rm(i)", objects),
    if (with_tessel) c(
      "suppressPackageStartupMessages(library(tessel))",
      "invisible(tessel_send(tessel_find(Sys.getenv('VIMINSTANCEID')), 7, 'BENCH_OB'))",
      "invisible(NULL)",
      "invisible(tessel_send(tessel_find(Sys.getenv('VIMINSTANCEID')), 7, 'BENCH_OB'))"),
    ".bench_start <- Sys.time()")
  script <- c(setup, rep("invisible(1)", 2000),
              "cat('SECONDS', as.numeric(Sys.time() - .bench_start, units = 'secs'), '\\n')")
  input <- file.path(dir, "commands.R")
  writeLines(script, input)
  env <- c(MARVOLT_TMPDIR = dir, VIMINSTANCEID = paste0("bench-commands-", Sys.getpid()))
  out <- system2(file.path(R.home("bin"), "R"), c("--vanilla", "-q", "--no-echo"), stderr = FALSE,
                 stdin = input, stdout = TRUE, env = paste0(names(env), "=", env))
  line <- grep("^SECONDS", out, value = TRUE)
  as.numeric(strsplit(line, " ")[[1]][2])
}

for (objects in c(0, 10000)) {
  with <- without <- numeric(9)
  for (r in 1:9) {
    with[r] <- commands_seconds(TRUE, objects)
    without[r] <- commands_seconds(FALSE, objects)
  }
  ratios <- with / without
  emit(sprintf("2,000 top-level commands, %s (with / without tessel)",
               if (objects == 0) "empty workspace" else "10,000 objects"),
       median(with), median(without), median(ratios), min(ratios), max(ratios),
       target = if (objects == 0) 1.25 else NA)
}
