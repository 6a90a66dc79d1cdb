# The sender check against another local user (uid 65534, "nobody"), measured
# side by side with a child R that runs as this user (root, in a private
# network namespace of its own; tools/sender-peer plays both sides):
# - what another user's flood of 20,000 empty datagrams a second from one
#   socket costs the child R, against a bare receiver that takes the same
#   flood the way the listener receives (target: at most 1.5 times);
# - the share of the user's own peer's queries and evaluations (one socket
#   kept open, one command every 25 ms for 5 s) that are not served while the
#   other user sends one refused datagram a second (target: 5 % at most);
# - the close-and-rebind race: another user's datagrams sent from a socket
#   that is closed at once, while the user's simple plug-in sends from a new
#   socket every millisecond and the network has one ephemeral port, so that
#   the plug-in takes the port the moment it is free: patient attempts (one a
#   second) and a flood of attempts, each counted when its R code ran.
# Runs itself in a private network namespace (tools/in-private-network.sh) as
# root; elsewhere it reports nothing.
if (!identical(Sys.getenv("TESSEL_PRIVATE_NETWORK"), "1")) {
  if (Sys.info()[["effective_user"]] != "root") {
    cat("bench-sender: needs root (another user's datagrams); nothing measured\n")
    quit(save = "no")
  }
  status <- system2("tools/in-private-network.sh",
                    c(file.path(R.home("bin"), "Rscript"), "bench/bench-sender.R"))
  quit(save = "no", status = status)
}
source("bench/common.R")
suppressPackageStartupMessages(library(tessel))

peer_tool <- file.path(Sys.getenv("TESSEL_BUILD_DIR", "build"), "sender-peer")
if (!file.exists(peer_tool)) stop("build/sender-peer is missing: run `make bench-sender`")
as_nobody <- c("--reuid=65534", "--regid=65534", "--clear-groups")

sender_peer <- function(mode, ..., nobody = FALSE) {
  flags <- list(...)
  args <- c(mode, as.vector(rbind(paste0("--", names(flags)),
                                  vapply(flags, format, "", scientific = FALSE))))
  if (nobody) processx::process$new("setpriv", c(as_nobody, peer_tool, args), stdout = "|",
                                    stderr = "|", cleanup = TRUE)
  else processx::process$new(peer_tool, args, stdout = "|", stderr = "|", cleanup = TRUE)
}

# The last line of a peer's output as named numbers.
counts <- function(proc) {
  proc$wait(120000)
  words <- strsplit(tail(strsplit(proc$read_all_output(), "\n")[[1]], 1), " ")[[1]]
  stats::setNames(as.numeric(words[c(FALSE, TRUE)]), words[c(TRUE, FALSE)])
}

# The CPU time of all threads of a process, to the nanosecond.
cpu_seconds <- function(pid) {
  tasks <- list.files(sprintf("/proc/%d/task", pid), full.names = TRUE)
  sum(vapply(file.path(tasks, "schedstat"), function(f) as.numeric(strsplit(readLines(f), " ")[[1]][1]),
             0)) / 1e9
}

hex <- function(text) paste(format(charToRaw(text)), collapse = "")

child <- start_child_r("sender")
pid <- child$process$get_pid()
# The first attach builds the completion lists: measured once R is idle.
repeat {
  before <- cpu_seconds(pid)
  Sys.sleep(0.5)
  if (cpu_seconds(pid) - before < 0.01) break
}

# The flood: the child R's CPU seconds against the bare receiver's.
flood_seconds <- 3
flood_rate <- 20000
flood_costs <- replicate(3, {
  before <- cpu_seconds(pid)
  flood <- sender_peer("flood", port = child$port, rate = flood_rate, seconds = flood_seconds,
                       nobody = TRUE)
  flood_sent <- counts(flood)[["sent"]]
  tessel_cost <- cpu_seconds(pid) - before
  sink <- sender_peer("sink", seconds = flood_seconds + 1)
  sink$poll_io(5000)
  sink_port <- as.integer(sub("port ", "", sink$read_output_lines(n = 1)))
  before <- cpu_seconds(sink$get_pid())
  flood <- sender_peer("flood", port = sink_port, rate = flood_rate, seconds = flood_seconds,
                       nobody = TRUE)
  counts(flood)
  sink_cost <- cpu_seconds(sink$get_pid()) - before
  counts(sink)
  Sys.sleep(1.2)
  c(tessel = tessel_cost, reference = sink_cost, sent = flood_sent)
})
ratios <- flood_costs["tessel", ] / flood_costs["reference", ]
emit(sprintf("sender check, another user's flood of %s datagrams/s from one socket: R's CPU / receiving alone",
             format(flood_rate, big.mark = ",")),
     median(flood_costs["tessel", ]), median(flood_costs["reference", ]), median(ratios),
     min(ratios), max(ratios), target = 1.5, unit = "s", scale = 1)

# One refused datagram a second against the user's peer that keeps its socket.
Sys.sleep(1.2)
trickle <- sender_peer("trickle", port = child$port, seconds = 5.5, every = 1, nobody = TRUE)
Sys.sleep(0.1)
own <- counts(sender_peer("peer", port = child$port, seconds = 5, every = 0.025,
                          send = paste(hex("\x02"), hex("1L + 1L"), sep = ",")))
invisible(counts(trickle))
emit("sender check, the user's peer (one socket) not served / sent, another user sending one datagram a second",
     own[["sent"]] - own[["served"]], own[["sent"]], (own[["sent"]] - own[["served"]]) / own[["sent"]],
     NA, NA, target = 0.05, unit = "", scale = 1)

# The race, with the network's ephemeral ports cut to one.
range_file <- "/proc/sys/net/ipv4/ip_local_port_range"
old_range <- readLines(range_file)
race <- function(attempts, every, seconds) {
  invisible(tessel_send(child$port, ".won <- 0L"))
  writeLines("40000 40000", range_file)
  on.exit(writeLines(old_range, range_file))
  victim <- sender_peer("peer", port = child$port, seconds = seconds, every = 0.001, fresh = 1,
                        send = hex("\x02"))
  attacker <- sender_peer("race", port = child$port, attempts = attempts, every = every,
                          seconds = seconds, send = hex(".won <- .won + 1L"), nobody = TRUE)
  made <- counts(attacker)[["attempts"]]
  mine <- counts(victim)
  writeLines(old_range, range_file)
  Sys.sleep(1.2)
  invisible(tessel_send(child$port, ".won"))
  won <- as.numeric(readLines(file.path(child$dir, "eval_reply")))
  c(won = won, attempts = made, victim_sent = mine[["sent"]], victim_served = mine[["served"]])
}
patient <- race(attempts = 40, every = 1.05, seconds = 43)
emit("sender check, close-and-rebind race, one attempt a second: datagrams run / attempts",
     patient[["won"]], patient[["attempts"]], patient[["won"]] / patient[["attempts"]], NA, NA,
     unit = "", scale = 1)
cat(sprintf("(the plug-in: %g of %g served)\n", patient[["victim_served"]], patient[["victim_sent"]]))
flooding <- race(attempts = 1e6, every = 0, seconds = 5)
emit("sender check, close-and-rebind race, a flood of attempts: datagrams run / attempts",
     flooding[["won"]], flooding[["attempts"]], flooding[["won"]] / flooding[["attempts"]], NA, NA,
     unit = "", scale = 1)
cat(sprintf("(the plug-in: %g of %g served)\n", flooding[["victim_served"]], flooding[["victim_sent"]]))
invisible(child$process$kill())
