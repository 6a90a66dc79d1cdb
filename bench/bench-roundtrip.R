# Round trips on loopback as Vim sees them, timed by a C client
# (bench/udp_roundtrip.c) that sends to three targets in turn: a bare UDP
# echo written in C, the version query (answered on the listener thread) and
# the evaluation of 1L (handed to the idle child R's main thread, which
# answers). Across CPUs this machine's wake-up latency changes from run to
# run by a factor of up to five, which swamps what tessel adds: the echo, the
# child R (all its threads) and the client share one CPU, pinned by taskset.
# The rows against the echo and between the commands are measured with the
# sender check off; one row is the version query with the check against
# the same query without it, from two child Rs.
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))
echo <- processx::process$new(file.path(bench_build_dir(), "udp_echo"), stdout = "|",
                              cleanup = TRUE)
invisible(echo$poll_io(5000))
echo_port <- as.integer(echo$read_output_lines())

child_r <- start_child_r("roundtrip", options = "options(tessel.checksender = FALSE)")
port <- child_r$port
checked_r <- start_child_r("roundtrip-checked")

cpu <- "1"
pin <- function(pid) {
  status <- system2("taskset", c("-a", "-pc", cpu, pid), stdout = FALSE)
  if (status != 0) stop("taskset could not pin process ", pid)
}
pin(echo$get_pid())
pin(child_r$process$get_pid())
pin(checked_r$process$get_pid())

rounds <- 15
out <- system2("taskset", c("-c", cpu, file.path(bench_build_dir(), "udp_roundtrip"),
                                 rounds, 1000, paste0(echo_port, ":version"),
                                 paste0(port, ":version"), paste0(port, ":1L"),
                                 paste0(checked_r$port, ":version")),
               stdout = TRUE)
stopifnot(length(out) == rounds + 4,
          startsWith(out[rounds + 2],
                     paste0("reply 1: ", utils::packageDescription("tessel")[["Config/tessel/editorversion"]], " tessel ")),
          out[rounds + 3] == "reply 2: UNKNOWN")
us <- do.call(rbind, lapply(strsplit(out[seq_len(rounds)], " "), as.numeric))
pair <- function(a, b) {
  ratios <- us[, a] / us[, b]
  list(a = median(us[, a]), b = median(us[, b]), ratio = median(ratios),
       low = min(ratios), high = max(ratios))
}
where <- sprintf("(C client; echo, R and client pinned to CPU %s)", cpu)
unchecked <- "sender check off"
emit_pair(paste("round trip, version query / bare UDP echo", where, unchecked), pair(2, 1),
          target = 1.15, unit = "us", scale = 1)
emit_pair(paste("round trip, evaluation of 1L / version query", where, unchecked), pair(3, 2),
          target = 1.7, unit = "us", scale = 1)
# The check's budget is 5 us on a round trip of about 20 us.
emit_pair(paste("round trip, version query with / without the sender check", where),
          pair(4, 2), target = 1.25, unit = "us", scale = 1)
invisible(child_r$process$kill())
invisible(checked_r$process$kill())
