# Round trips on loopback as Vim sees them, timed by a C client
# (bench/udp_roundtrip.c) that sends to three targets in turn: a bare UDP
# echo written in C, the version query (answered on the listener thread) and
# the evaluation of 1L (handed to the idle child R's main thread and back).
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))
echo <- processx::process$new(file.path(bench_build_dir(), "udp_echo"), stdout = "|",
                              cleanup = TRUE)
invisible(echo$poll_io(5000))
echo_port <- as.integer(echo$read_output_lines())

child_r <- start_child_r("roundtrip")
port <- child_r$port

rounds <- 15
out <- system2(file.path(bench_build_dir(), "udp_roundtrip"),
               c(rounds, 1000, paste0(echo_port, ":version"), paste0(port, ":version"),
                 paste0(port, ":1L")), stdout = TRUE)
stopifnot(length(out) == rounds + 3,
          startsWith(out[rounds + 2],
                     paste0("reply 1: ", utils::packageDescription("tessel")$Version, " tessel ")),
          out[rounds + 3] == "reply 2: UNKNOWN")
us <- do.call(rbind, lapply(strsplit(out[seq_len(rounds)], " "), as.numeric))
pair <- function(a, b) {
  ratios <- us[, a] / us[, b]
  list(a = median(us[, a]), b = median(us[, b]), ratio = median(ratios),
       low = min(ratios), high = max(ratios))
}
emit_pair("round trip, version query / bare UDP echo (C client)", pair(2, 1),
          target = 1.2, unit = "us", scale = 1)
emit_pair("round trip, evaluation of 1L / version query (C client)", pair(3, 2),
          target = 2, unit = "us", scale = 1)
invisible(child_r$process$kill())
