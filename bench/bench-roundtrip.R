# Round trips on loopback: the version query (answered on the listener
# thread) against a bare UDP echo written in C, and the evaluation of 1L
# (handed to the idle child R's main thread and back) against the version
# query.
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))
echo <- processx::process$new(file.path(bench_build_dir(), "udp_echo"), stdout = "|",
                              cleanup = TRUE)
invisible(echo$poll_io(5000))
echo_port <- as.integer(echo$read_output_lines())

child_r <- start_child_r("roundtrip")
port <- child_r$port

exchange <- function(p, payload) .Call(tessel:::C_tessel_udp_exchange, p, payload, 5)
version <- as.raw(2L)
one <- charToRaw("1L")
stopifnot(exchange(port, one) == "UNKNOWN")
emit_pair("round trip, version query / bare UDP echo",
          side_by_side(function() exchange(port, version),
                       function() exchange(echo_port, version), reps = 2000),
          target = 1.3, unit = "us", scale = 1e6)
emit_pair("round trip, evaluation of 1L / version query",
          side_by_side(function() exchange(port, one),
                       function() exchange(port, version), reps = 1000),
          target = 2, unit = "us", scale = 1e6)
invisible(child_r$process$kill())
