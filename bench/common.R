# Shared pieces of the benchmarks: timing side by side, child Rs, and the
# result lines that bench/run.R gathers into one table.

# Seconds per call of f, over `reps` calls.
seconds_per_call <- function(f, reps) {
  start <- as.numeric(Sys.time())
  for (i in seq_len(reps)) f()
  (as.numeric(Sys.time()) - start) / reps
}

# Times a and b alternately, `runs` times each; the ratio is a / b per run.
side_by_side <- function(a, b, reps, runs = 9) {
  ta <- tb <- numeric(runs)
  for (r in seq_len(runs)) {
    if (r %% 2 == 1) {
      ta[r] <- seconds_per_call(a, reps); tb[r] <- seconds_per_call(b, reps)
    } else {
      tb[r] <- seconds_per_call(b, reps); ta[r] <- seconds_per_call(a, reps)
    }
  }
  ratios <- ta / tb
  list(a = median(ta), b = median(tb), ratio = median(ratios), low = min(ratios),
       high = max(ratios))
}

# One result line: what was measured, both figures, their ratio with its
# spread over the runs, and the target (NA where only reported).
emit <- function(name, tessel, reference, ratio, low, high, target = NA,
                 unit = "ms", scale = 1000) {
  cat(sprintf("RESULT\t%s\t%.6g\t%.6g\t%.4g\t%.4g\t%.4g\t%s\t%s\n", name,
              tessel * scale, reference * scale, ratio, low, high,
              if (is.na(target)) "" else format(target), unit))
}

emit_pair <- function(name, measured, target = NA, unit = "ms", scale = 1000) {
  emit(name, measured$a, measured$b, measured$ratio, measured$low, measured$high,
       target, unit, scale)
}

# A vim-standin playing the Object Browser's Vim server "BENCH_OB", in a
# private message directory; it lives as long as this R.
start_browser_server <- function() {
  messages <- tempfile("bench-msg")
  dir.create(messages, mode = "0700")
  Sys.setenv(TESSEL_MSG_DIR = messages)
  log <- tempfile("bench-standin")
  server <- processx::process$new(file.path(bench_build_dir(), "..", "vim-standin"),
                                  c("--servername", "BENCH_OB", "--log", log),
                                  cleanup = TRUE)
  while (!file.exists(log) && server$is_alive()) Sys.sleep(0.01)
  assign(".bench_browser_server", server, envir = globalenv())
}

# Starts tessel in this R as Vim would, with a fresh exchange directory.
start_tessel_here <- function(options = list()) {
  dir <- tempfile("bench-exchange")
  dir.create(dir)
  start_browser_server()
  Sys.setenv(MARVOLT_TMPDIR = dir, VIMINSTANCEID = paste0("bench-", Sys.getpid()))
  do.call(base::options, options)
  suppressPackageStartupMessages(library(tessel))
  # A script's top-level expressions run the task too; the benchmarks call
  # it themselves.
  removeTaskCallback("tessel")
  dir
}

# Attaches the Object Browser and lets one task report what was pending, so
# that repeated tasks measure what a command that changes nothing costs.
open_browser_here <- function() {
  port <- tessel_find(Sys.getenv("VIMINSTANCEID"))
  tessel_send(port, 7, "BENCH_OB")
  .C(tessel:::C_tessel_task)
  stopifnot(tessel:::tessel_state()$browser_open == 1L)
  port
}

# A child R started as Vim starts it, with tessel attached and idle at its
# prompt; returns the process, its exchange directory and its port.
# `options` are set before tessel is attached (an R call as text).
start_child_r <- function(tag, first_command = "", options = "") {
  dir <- tempfile(paste0("bench-", tag))
  dir.create(dir)
  id <- paste0("bench-", tag, "-", Sys.getpid())
  child <- processx::process$new(file.path(R.home("bin"), "R"),
                                 c("--interactive", "--no-readline", "--vanilla", "-q"),
                                 stdin = "|", stdout = "|", stderr = "|", cleanup = TRUE,
                                 env = c("current", MARVOLT_TMPDIR = dir, VIMINSTANCEID = id))
  child$write_input(paste0(if (nzchar(options)) paste0(options, "; "), "library(tessel); ",
                           first_command, "\n"))
  port <- NA
  while (is.na(port)) port <- tessel_find(id, timeout = 0.2)
  list(process = child, dir = dir, port = port)
}

bench_build_dir <- function() {
  dir <- Sys.getenv("TESSEL_BENCH_BUILD")
  if (!nzchar(dir)) stop("run the benchmarks with `make bench`")
  dir
}

# Resident memory of a process in MB.
resident_mb <- function(pid) {
  status <- readLines(sprintf("/proc/%d/status", pid))
  as.numeric(sub("[^0-9]*([0-9]+).*", "\\1", grep("^VmRSS", status, value = TRUE))) / 1024
}
