# A short session for valgrind memcheck: attach tessel, then N rounds of
# datagrams that the listener serves (version, browser name) and evaluations
# typed at the top level, with a detach and attach in each round.
# Usage: Rscript memcheck-session.R N
rounds <- as.integer(commandArgs(trailingOnly = TRUE)[1])
dir <- tempfile("exchange")
dir.create(dir)
Sys.setenv(MARVOLT_TMPDIR = dir, VIMINSTANCEID = "memcheck")
library(tessel)
for (i in seq_len(rounds)) {
  port <- tessel_find("memcheck")
  stopifnot(startsWith(tessel_send(port, 2), paste(utils::packageDescription("tessel")$Version, "tessel memcheck")))
  tessel_send(port, 7, paste0("server", i))
  tessel_send(port, 8)
  assign(paste0("v", i %% 5), data.frame(a = 1:3))
  detach("package:tessel")
  library(tessel)
}
cat("rounds", rounds, "done\n")
