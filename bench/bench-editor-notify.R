# What telling each real editor costs R: Vim 9.2.0995 (socket, JSON), Vim
# 9.2.0511 (socket, binary), vim-gtk3 (X11, under Xvfb), Neovim 0.7 and
# 0.12, each with bench/ob-reader.vim (UpdateOB() reads the workspace tree).
# Every process taking part is pinned with taskset (all its threads): each R
# to one CPU, the editor and Xvfb to another, since an editor woken on R's
# own CPU runs at once and R's time would hold the editor's work (the rows
# "on R's CPU" show that). The exchange directory lies on a tmpfs where
# there is one (session_tmpdir()), as Vim's runtime folders usually are: on
# a disk, the rename that rewrites a tree waits now and then for the file
# system, which is no cost of the notifications.
#
# - the notification itself: how long the gate's call holds R's prompt,
#   with the server's slot free (the answer to the one before has come),
#   apart from any tree rewrite, against the budget of 0.1 ms;
# - a pasted assignment: 1,000 assignments pasted into a child R with the
#   Object Browser open, against the same paste with it closed, side by
#   side; the extra time per command against the budget of 0.35 ms;
# - a busy editor: the slowest command of a paste into vim-gtk3, of
#   commands typed while Neovim sits at its hit-enter prompt, and of
#   commands typed while each editor is stopped, against 5 ms.
source("bench/common.R")
source("tests/testthat/helper-child-r.R")
source("tests/testthat/helper-real-vim.R")
source("tests/testthat/helper-real-neovim.R")
source("tests/testthat/helper-real-editors.R")
skip <- function(message) stop(structure(class = c("skip", "condition"),
                                         list(message = message, call = NULL)))
test_path <- function(...) file.path("tests", "testthat", ...)
test_instance <- "bench-instance"
# The last two CPUs (CPU 1 and 0 on a machine of two), so that the pinning
# of other runs, which takes CPU 1, is less likely to meet ours. This R, which
# only drives a paste into a child R, goes to a third where there is one: it
# reads every prompt the child prints, and on the child's CPU that reading
# (more of it the more prompts come one at a time) would count as the
# child's time.
cpus <- parallel::detectCores()
r_cpu <- as.character(cpus - 1)
editor_cpu <- as.character(cpus - 2)
driver_cpu <- as.character(max(cpus - 3, 0))

pin <- function(pid, cpu = r_cpu) {
  if (system2("taskset", c("-a", "-pc", cpu, pid), stdout = FALSE) != 0)
    stop("taskset could not pin process ", pid)
}

# The workspace tree that the notifications from this R make an editor read.
write_tree <- function(exchange)
  writeLines(c(".GlobalEnv | Libraries", "", "{#x\t"), file.path(exchange, "globenv_bench-instance"))

# An editor of `kind` reading the exchange directory `exchange` (a Neovim
# brings its own): list(editor, name, exchange, env) with the environment a
# child R needs to reach it.
start_editor <- function(kind, exchange, display, env = parent.frame()) {
  script <- "bench/ob-reader.vim"
  if (kind %in% c("debian", "current")) {
    editor <- real_neovim(kind, script = script, tmpdir = session_tmpdir(), env = env)
    write_tree(editor$exchange)
    pin(editor$pid, editor_cpu)
    return(list(editor = editor, name = editor$address, exchange = editor$exchange,
                env = character()))
  }
  x11 <- kind == "gui"
  editor <- real_vim(kind, exchange, display = if (x11) display else NA, script = script,
                     env = env)
  pin(editor$pid, editor_cpu)
  list(editor = editor, name = if (x11) editor$name else editor$address, exchange = exchange,
       env = c(XDG_RUNTIME_DIR = editor$runtime, DISPLAY = if (x11) display else NA))
}

# Keeps this R's CPU busy for `seconds`: after an idle CPU (Sys.sleep) even
# an empty call takes some 20 us on this machine, which is the CPU waking up,
# not the notification.
spin <- function(seconds) {
  until <- as.numeric(Sys.time()) + seconds
  while (as.numeric(Sys.time()) < until) NULL
}

# How long one notification holds R's prompt, here in this R: the median of
# `count`, each once the pause between two notifications to a server has
# passed and R's event loop has read the answer to the one before, as it
# does while R is idle at its prompt.
notification_seconds <- function(server, count = 60) {
  notify <- function() tessel:::vim_notify("UpdateOB('GlobalEnv')", server)
  notify()  # a socket server is probed once
  taken <- numeric(count)
  for (i in seq_len(count)) {
    spin(0.1)
    Sys.sleep(0.01)
    spin(0.005)
    start <- Sys.time()
    notify()
    taken[i] <- as.numeric(Sys.time()) - as.numeric(start)
  }
  median(taken)
}

# A child R linked with the editor, pinned beside it; the Object Browser
# attached when `open`. Each task is timed from inside (time_tasks).
linked_child <- function(target, open, env = parent.frame()) {
  child <- child_r(target$exchange, env = target$env, cleanup_env = env)
  pin(child$proc$get_pid())
  if (open) tessel_send(child$port(), 7, target$name)
  child$run("invisible(NULL)")
  child$drain(0.3)
  time_tasks(child)
  if (open && child$show("tessel:::tessel_state()$browser_open") != "1")
    stop("the Object Browser of ", target$name, " did not stay attached: ", child$err)
  child
}

# Seconds that `child` takes for 1,000 pasted assignments, measured inside
# it (no workspace object holds the times); then the workspace is emptied
# and R left idle for the next run.
paste_seconds <- function(child) {
  child$paste(c("options(bench.start = Sys.time())", sprintf("p%d <- %d", 1:1000, 1:1000),
                "options(bench.end = Sys.time())"))
  took <- as.numeric(child$show(
    "as.numeric(getOption('bench.end')) - as.numeric(getOption('bench.start'))"))
  child$run("rm(list = ls())")
  child$drain(0.3)
  took
}

bench_editor <- function(kind, label, exchange, display) {
  target <- start_editor(kind, exchange, display)
  held <- notification_seconds(target$name)
  emit(sprintf("notification holds R's prompt, %s / 0.1 ms budget", label), held, 1e-4,
       held / 1e-4, NA, NA, target = 1)
  pin(target$editor$pid, r_cpu)
  shared <- notification_seconds(target$name)
  pin(target$editor$pid, editor_cpu)
  emit(sprintf("notification holds R's prompt, %s on R's CPU / 0.1 ms budget", label),
       shared, 1e-4, shared / 1e-4, NA, NA)
  pin(Sys.getpid(), driver_cpu)
  open <- linked_child(target, TRUE)
  closed <- linked_child(target, FALSE)
  runs <- 5
  extra <- numeric(runs)
  for (r in seq_len(runs)) {
    both <- if (r %% 2 == 1) c(paste_seconds(open), paste_seconds(closed))
            else rev(c(paste_seconds(closed), paste_seconds(open)))
    extra[r] <- (both[1] - both[2]) / 1000
  }
  emit(sprintf("pasted assignment, %s, Object Browser open - closed / 0.35 ms budget", label),
       median(extra), 3.5e-4, median(extra) / 3.5e-4, min(extra) / 3.5e-4, max(extra) / 3.5e-4,
       target = 1)
  if (kind == "gui") {
    task_times(open)
    paste_seconds(open)
    emit_busy("paste into vim-gtk3 (X11)", task_times(open))
  }
  # Stopped (a GUI or a Neovim by SIGSTOP, a terminal Vim inside :!sleep):
  # the commands typed meanwhile.
  task_times(open)
  target$editor$pause()
  for (i in 1:20) open$run(sprintf("s%d <- %d", i, i))
  slowest <- task_times(open)
  target$editor$resume()
  emit_busy(sprintf("%s stopped", label), slowest)
  open$quit()
  closed$quit()
  pin(Sys.getpid())
}

emit_busy <- function(what, times) {
  emit(sprintf("busy editor, slowest command: %s / 5 ms", what), max(times), 0.005,
       max(times) / 0.005, NA, NA, target = 1)
}

# A Neovim at its hit-enter prompt (its terminal interface in tmux).
bench_hit_enter <- function() {
  nvim <- real_neovim("debian", tui = TRUE, script = "bench/ob-reader.vim",
                      tmpdir = session_tmpdir())
  write_tree(nvim$exchange)
  child <- child_r(nvim$exchange)
  pin(child$proc$get_pid())
  tessel_send(child$port(), 7, nvim$address)
  child$run("invisible(NULL)")
  child$drain(0.3)
  time_tasks(child)
  nvim$keys(shQuote(":echo 1 | echo 2"), "Enter")
  Sys.sleep(0.3)
  for (i in 1:20) child$run(sprintf("h%d <- %d", i, i))
  emit_busy("Neovim 0.7 at its hit-enter prompt", task_times(child))
  nvim$keys("Enter")
  child$quit()
}

run <- function() {
  pin(Sys.getpid())
  exchange <- tempfile("bench-editors", tmpdir = session_tmpdir())
  dir.create(exchange)
  on.exit(unlink(exchange, recursive = TRUE))
  write_tree(exchange)
  display <- private_display()
  pin(attr(display, "xvfb")$get_pid(), editor_cpu)
  Sys.unsetenv("TESSEL_MSG_DIR")
  # This R's instance is not the children's, which the editors read.
  Sys.setenv(MARVOLT_TMPDIR = exchange, VIMINSTANCEID = "bench-notifier", DISPLAY = display,
             VIMEDITOR_SVRNM = "")
  suppressPackageStartupMessages(library(tessel))
  removeTaskCallback("tessel")
  editors <- list(c("json", "Vim 9.2.0995 (socket, JSON)"), c("binary", "Vim 9.2.0511 (socket, binary)"),
                  c("gui", "vim-gtk3 GUI (X11)"), c("debian", "Neovim 0.7"), c("current", "Neovim 0.12"))
  for (editor in editors)
    tryCatch(local(bench_editor(editor[1], editor[2], exchange, display)),
             skip = function(e) cat("bench-editor-notify skipped:", conditionMessage(e), "\n"))
  tryCatch(local(bench_hit_enter()),
           skip = function(e) cat("bench-editor-notify skipped:", conditionMessage(e), "\n"))
}
if (!exists("no_run")) run()
