# What the after-command task's callback costs per top-level command: R's
# addTaskCallback with an R function that calls tessel_task through .Call (what
# the package registers) against the same task registered in C with
# Rf_addTaskCallback: the time a child R takes for 50,000 commands with each,
# side by side, and what each adds per command to the same R with no
# callback. tessel runs without an exchange directory, so the task itself
# only clears the busy flag.
source("bench/common.R")

commands <- 50000
c_callback <- file.path(bench_build_dir(), paste0("c_task_callback", .Platform$dynlib.ext))

commands_seconds <- function(variant) {
  dir <- tempfile("bench-callback")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  setup <- switch(variant,
    none = character(),
    r_level = "suppressPackageStartupMessages(library(tessel))",
    c_level = c("suppressPackageStartupMessages(library(tessel))",
                "invisible(removeTaskCallback('tessel'))",
                sprintf("dyn.load(%s)", deparse(c_callback)),
                ".Call('c_task_callback', getNativeSymbolInfo('tessel_task', 'tessel')$address)"))
  script <- c(setup, ".bench_start <- Sys.time()", rep("invisible(1)", commands),
              "cat('SECONDS', as.numeric(Sys.time() - .bench_start, units = 'secs'), '\\n')")
  input <- file.path(dir, "commands.R")
  writeLines(script, input)
  out <- system2(file.path(R.home("bin"), "R"), c("--vanilla", "-q", "--no-echo"),
                 stdin = input, stdout = TRUE, stderr = FALSE, env = "MARVOLT_TMPDIR=")
  as.numeric(strsplit(grep("^SECONDS", out, value = TRUE), " ")[[1]][2])
}

runs <- 9
seconds <- sapply(c("none", "r_level", "c_level"), function(v) numeric(runs))
for (r in seq_len(runs)) {
  order <- if (r %% 2 == 1) colnames(seconds) else rev(colnames(seconds))
  for (variant in order) seconds[r, variant] <- commands_seconds(variant)
}
emit("50,000 top-level commands (R's addTaskCallback / Rf_addTaskCallback in C)",
     median(seconds[, "r_level"]), median(seconds[, "c_level"]),
     median(seconds[, "r_level"] / seconds[, "c_level"]),
     min(seconds[, "r_level"] / seconds[, "c_level"]),
     max(seconds[, "r_level"] / seconds[, "c_level"]))
# The callback's own cost: what it adds to a command without one. The C
# callback's is within the noise, so only the figures are reported.
r_cost <- (seconds[, "r_level"] - seconds[, "none"]) / commands
c_cost <- (seconds[, "c_level"] - seconds[, "none"]) / commands
emit("task callback, added per command (R's addTaskCallback / Rf_addTaskCallback in C)",
     median(r_cost), median(c_cost), NA, NA, NA, unit = "us", scale = 1e6)
emit("task callback, added per command (R's addTaskCallback / the command itself)",
     median(r_cost), median(seconds[, "none"]) / commands,
     median(r_cost / (seconds[, "none"] / commands)),
     min(r_cost / (seconds[, "none"] / commands)),
     max(r_cost / (seconds[, "none"] / commands)), unit = "us", scale = 1e6)
