# tools/datagram-fuzz sends generated datagrams to a child R one at a time and
# checks each reply; meanwhile the test types top-level commands into the child.

# Budgets: CI's defaults, raised by make soak through the environment.
peer_budget <- function(name, default) {
  value <- suppressWarnings(as.numeric(Sys.getenv(name, "")))
  if (is.na(value)) default else value
}

# Runs the sender until it ends, typing `command` into the child all the
# while; `settings` are its flags without the dashes (seed, count, ...). Returns the sender's summary (sent, replies, lost, wrong,
# extra, busy, seconds, rate) with the count of top-level commands and the
# sender's exit status; its complaints are in attribute "errors".
run_datagram_peer <- function(child, settings, command = "invisible(top_value <- sum(1:10))") {
  flags <- as.vector(rbind(paste0("--", names(settings)),
                           vapply(settings, format, "", scientific = FALSE)))
  proc <- processx::process$new(
    build_tool("datagram-fuzz"),
    c("--port", child$port(), "--instance", child$instance, flags),
    stdout = "|", stderr = "|", cleanup = TRUE)
  commands <- 0
  while (proc$is_alive()) {
    child$run(command)
    commands <- commands + 1
  }
  proc$wait()
  structure(c(peer_summary(proc$read_all_output()), commands = commands, status = proc$get_exit_status()),
            errors = proc$read_all_error())
}

# The sender's summary line as named numbers.
peer_summary <- function(stdout) {
  words <- strsplit(tail(strsplit(stdout, "\n")[[1]], 1), " ")[[1]]
  stats::setNames(as.numeric(words[c(FALSE, TRUE)]), words[c(TRUE, FALSE)])
}

# The child's resident memory in kB.
child_rss_kb <- function(child) {
  status <- readLines(sprintf("/proc/%d/status", child$proc$get_pid()))
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

# Sanitizer runtimes hold freed memory back, so memory is only reported there.
memory_is_measurable <- function() !nzchar(Sys.getenv("LD_PRELOAD"))

# True when every line of a tree file after its two header lines is an object
# line: three blanks, tree glyphs, a type mark, "#", the name, a tab, a label.
tree_well_formed <- function(path, header) {
  text <- file_bytes(path)
  if (is.null(text) || !endsWith(text, "\n")) return(FALSE)
  lines <- strsplit(text, "\n", fixed = TRUE)[[1]]
  identical(lines[1:2], c(header, "")) &&
    all(grepl("^   ([^\t]{3})*[^\t]#[^\t]*\t", lines[-(1:2)], useBytes = TRUE))
}

# Sends one datagram from another R process, so that the test can act while
# the child serves it; returns a function that waits for the reply.
send_in_background <- function(port, code, env = parent.frame()) {
  sender <- processx::process$new(
    file.path(R.home("bin"), "Rscript"),
    c("-e", sprintf("cat(tessel::tessel_send(%d, %s, timeout = 30))", port, deparse(code))),
    env = c("current", R_LIBS = tessel_lib_paths()), stdout = "|", stderr = "|", cleanup = TRUE)
  withr_defer(function() sender$kill(), env)
  function() {
    sender$wait(30000)
    sender$read_all_output()
  }
}
