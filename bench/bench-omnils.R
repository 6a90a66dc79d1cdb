# Completion lists for R's default search path: the first build (a fresh R,
# an empty exchange directory) and a second session (a fresh R, the lists of
# the first still there, so nothing is built again), the median of several
# runs. tessel is loaded, not attached, so its own task builds nothing.
source("bench/common.R")
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) > 0) as.integer(args[1]) else 5L

child <- '
  packages <- c("stats", "graphics", "grDevices", "utils", "datasets",
                "methods", "base")
  start <- proc.time()[["elapsed"]]
  for (package in packages) tessel::vim.buildomnils(package)
  cat(proc.time()[["elapsed"]] - start, "\n")
'
session_seconds <- function(dir) {
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(child)),
                 stdout = TRUE, env = paste0("MARVOLT_TMPDIR=", dir))
  as.numeric(trimws(tail(out, 1L)))
}
times <- vapply(seq_len(runs), function(i) {
  dir <- tempfile("omnils")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  c(session_seconds(dir), session_seconds(dir))
}, numeric(2))
emit("completion lists, first build of the default search path", median(times[1, ]), 2,
     median(times[1, ]) / 2, min(times[1, ]) / 2, max(times[1, ]) / 2, target = 1,
     unit = "ms")
emit("completion lists, second session, versions unchanged", median(times[2, ]), 0.05,
     median(times[2, ]) / 0.05, min(times[2, ]) / 0.05, max(times[2, ]) / 0.05,
     target = 1, unit = "ms")
