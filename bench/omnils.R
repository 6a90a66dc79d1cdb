# Completion lists for R's default search path: the time of a first build
# (a fresh R each run, an empty exchange directory; tessel is loaded, not
# attached, so its own after-command task builds nothing) and of a second call
# (lists already there, the mean of 100 rounds), the median of several runs.
# Run: R_LIBS=build/lib Rscript bench/omnils.R [runs]
args <- commandArgs(trailingOnly = TRUE)
runs <- if (length(args) > 0) as.integer(args[1]) else 5L

child <- '
  packages <- c("stats", "graphics", "grDevices", "utils", "datasets",
                "methods", "base")
  # The mean time of one call per package, over `times` rounds.
  seconds <- function(times) {
    start <- proc.time()[["elapsed"]]
    for (i in seq_len(times))
      for (package in packages) tessel::vim.buildomnils(package)
    (proc.time()[["elapsed"]] - start) / times
  }
  cat(seconds(1), seconds(100), "\n")
'
times <- vapply(seq_len(runs), function(i) {
  dir <- tempfile("omnils")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(child)),
                 stdout = TRUE, env = paste0("MARVOLT_TMPDIR=", dir))
  as.numeric(strsplit(trimws(tail(out, 1L)), " ")[[1]])
}, numeric(2))
first <- median(times[1, ])
second <- median(times[2, ])
cat(sprintf("omnils first build of the default search path: %.1f ms (median of %d)\n",
            first * 1000, runs))
cat(sprintf("omnils second call (lists kept): %.2f ms, %.2f ms per package\n",
            second * 1000, second * 1000 / 7))
cat(sprintf("omnils first / second: %.0f\n", first / second))
