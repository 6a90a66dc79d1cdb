# Runs a testthat directory against the installed package and ends with one
# line "N passed, N failed". Exits non-zero when a test failed.
args <- commandArgs(trailingOnly = TRUE)
dir <- if (length(args) > 0) args[1] else "tests/testthat"
filter <- if (length(args) > 1 && nzchar(args[2])) args[2] else NULL
library(testthat)
library(tessel)
results <- as.data.frame(test_dir(dir, filter = filter, reporter = "summary",
                                  stop_on_failure = FALSE, load_package = "none"))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$passed)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
