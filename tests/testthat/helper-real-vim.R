# Real Vim servers for a child R: Vim 9.2.0995 (socket server, JSON), Vim
# 9.2.0511 (socket server, binary protocol), both terminal Vims inside a
# private tmux server, and Debian's vim-gtk3 (X11), as a GUI under a private
# Xvfb or in a terminal. Each Vim sources vim/tessel-test.vim, which records
# the notifications it gets and copies the exchange files it reads.
# Sockets live in a private XDG_RUNTIME_DIR; names are unique per test.
# bench/ and tools/demo-vim.R use these too.

vim_peer_cache <- function() {
  cache <- Sys.getenv("TESSEL_CACHE")
  if (nzchar(cache)) cache else "/var/cache/tessel"
}

# The program of a peer, or a skip that says what is missing.
vim_peer_program <- function(kind) {
  skip_under_check("a real Vim")
  path <- switch(kind,
    json = file.path(vim_peer_cache(), "vim-9.2.0995", "vim"),
    binary = file.path(vim_peer_cache(), "vim-9.2.0511", "vim"),
    gui = , x11_terminal = Sys.which("vim.gtk3"))
  if (!nzchar(path) || !file.exists(path))
    skip(sprintf("Vim peer for %s not found: %s (%s)", kind, path,
                 if (kind %in% c("json", "binary"))
                   "tools/setup.sh builds it from the Vim sources in ../shared/peers or $TESSEL_VIM_SOURCES"
                 else "tools/setup.sh installs it"))
  if (kind != "gui" && !nzchar(Sys.which("tmux")))
    skip("tmux not found (tools/setup.sh installs it)")
  if (kind %in% c("gui", "x11_terminal") && !nzchar(Sys.which("Xvfb")))
    skip("Xvfb not found (tools/setup.sh installs it)")
  unname(path)
}

# The peers run without the sanitizer runtime that a sanitized suite preloads.
peer_env <- function(vars = character()) c("current", LD_PRELOAD = "", vars)
peer_system <- function(program, args, ...)
  system2("env", c("LD_PRELOAD=", program, args), ...)

vim_name_counter <- new.env()
unique_vim_name <- function(kind) {
  n <- (if (is.null(vim_name_counter$n)) 0L else vim_name_counter$n) + 1L
  vim_name_counter$n <- n
  toupper(sprintf("TESSEL%s%d%s", gsub("_", "", kind), Sys.getpid(), n))
}

# A private Xvfb on a display number that it chooses itself; its name, with
# the Xvfb process as attribute "xvfb".
private_display <- function(env = parent.frame()) {
  skip_under_check("a display of its own")
  if (!nzchar(Sys.which("Xvfb"))) skip("Xvfb not found (tools/setup.sh installs it)")
  xvfb <- processx::process$new("Xvfb", c("-displayfd", "1", "-nolisten", "tcp"),
                                env = peer_env(), stdout = "|", stderr = "|",
                                cleanup = TRUE)
  # Stopped by SIGTERM, Xvfb removes its socket and lock file.
  withr_defer(function() {
    xvfb$signal(tools::SIGTERM)
    xvfb$wait(2000)
    xvfb$kill()
  }, env)
  deadline <- Sys.time() + 10
  number <- character()
  while (length(number) == 0 && xvfb$is_alive() && Sys.time() < deadline) {
    xvfb$poll_io(200)
    number <- xvfb$read_output_lines()
  }
  if (length(number) == 0) stop("Xvfb did not start: ", xvfb$read_error())
  structure(paste0(":", number[1]), xvfb = xvfb)
}

# A display that takes connections, reads what it is sent and never answers
# (socket-recorder at /tmp/.X11-unix/XN for a free N); its name.
silent_display <- function(env = parent.frame()) {
  program <- build_tool("socket-recorder")
  dir.create("/tmp/.X11-unix", mode = "1777", showWarnings = FALSE)
  number <- 700L + Sys.getpid() %% 200L
  while (file.exists(sprintf("/tmp/.X11-unix/X%d", number))) number <- number + 1L
  path <- sprintf("/tmp/.X11-unix/X%d", number)
  proc <- processx::process$new(program, path, stdout = "|", stderr = "|", cleanup = TRUE)
  withr_defer(function() { proc$kill(); unlink(path) }, env)
  proc$poll_io(5000)
  if (!identical(proc$read_output_lines(), "ready")) stop("socket-recorder did not listen")
  sprintf(":%d", number)
}

# The local `display`, reached through a relay that hands on each of its
# answers `delay_us` microseconds after the one before (x11-slow-relay, on a
# display number of its own); the relay's display name.
slow_display <- function(display, delay_us, env = parent.frame()) {
  relay <- processx::process$new(build_tool("x11-slow-relay"),
                                 c(sub("^:", "", display), delay_us),
                                 stdout = "|", stderr = "|", cleanup = TRUE)
  withr_defer(function() relay$kill(), env)
  relay$poll_io(5000)
  ready <- relay$read_output_lines()
  if (length(ready) != 1 || !startsWith(ready, "ready ")) stop("x11-slow-relay did not listen")
  paste0(":", sub("ready ", "", ready, fixed = TRUE))
}

# A Vim server of `kind` serving `name`, with the exchange directory and the
# instance id of `child_tmpdir`. `display` for the X11 kinds. Returns a list:
# log() the lines Vim recorded, seen(file) what Vim read of an exchange file,
# runtime the XDG_RUNTIME_DIR (under `home`), pid, name, stop() to kill it, pause() and
# resume(): a GUI Vim is stopped (SIGSTOP); a terminal Vim runs a shell
# command that sleeps (tmux resumes a stopped pane at once, and Vim serves
# clients inside its own loops).
real_vim <- function(kind, exchange, instance = test_instance,
                     display = NA, name = unique_vim_name(kind),
                     script = test_path("vim", "tessel-test.vim"),
                     home = tempfile("vimpeer"), env = parent.frame()) {
  program <- vim_peer_program(kind)
  dir.create(file.path(home, "run"), recursive = TRUE, showWarnings = FALSE)
  Sys.chmod(file.path(home, "run"), "0700", use_umask = FALSE)
  log <- file.path(home, "log")
  withr_defer(function() unlink(home, recursive = TRUE), env)
  settings <- sprintf("let g:tessel_log = '%s' | let g:tessel_exchange = '%s' | let g:tessel_instance = '%s'",
                      log, exchange, instance)
  script <- normalizePath(script)
  args <- c("-u", "NONE", "-N", "-i", "NONE", "--servername", name,
            "--cmd", settings, "-S", script)
  vars <- c(XDG_RUNTIME_DIR = file.path(home, "run"), HOME = home,
            DISPLAY = if (is.na(display)) "" else display)
  self <- list(name = name, runtime = file.path(home, "run"), home = home)
  started_before <- if (file.exists(log)) sum(startsWith(readLines(log), "ready ")) else 0L
  if (kind == "gui") {
    proc <- processx::process$new(program, c("-g", "-f", args),
                                  env = peer_env(vars), stdout = "|",
                                  stderr = "|", cleanup = TRUE)
    self$pid <- proc$get_pid()
    self$stop <- function() proc$kill()
    self$pause <- function() tools::pskill(self$pid, tools::SIGSTOP)
    self$resume <- function() tools::pskill(self$pid, tools::SIGCONT)
  } else {
    tmux <- file.path(home, "tmux")
    quoted <- paste(shQuote(c(program, args)), collapse = " ")
    assignments <- paste(sprintf("%s=%s", names(vars), shQuote(vars)), collapse = " ")
    if (is.na(display)) assignments <- paste(assignments, "&& unset DISPLAY")
    command <- sprintf("export %s; exec %s", assignments, quoted)
    status <- peer_system("tmux", c("-S", tmux, "new-session", "-d", "-x", "100",
                                "-y", "30", shQuote(command)))
    if (status != 0) stop("tmux did not start Vim")
    self$pid <- as.integer(peer_system("tmux", c("-S", tmux, "display-message", "-p",
                                             shQuote("#{pane_pid}")), stdout = TRUE))
    self$stop <- function() {
      tools::pskill(self$pid, tools::SIGKILL)
      peer_system("tmux", c("-S", tmux, "kill-server"), stdout = FALSE, stderr = FALSE)
    }
    keys <- function(...) peer_system("tmux", c("-S", tmux, "send-keys", "-t", "0", ...))
    shell_children <- function()
      suppressWarnings(as.integer(peer_system("pgrep", c("-P", self$pid), stdout = TRUE)))
    self$pause <- function() {
      keys(shQuote(":!sleep 60"), "Enter")
      deadline <- Sys.time() + 10
      while (length(shell_children()) == 0 && Sys.time() < deadline) Sys.sleep(0.02)
    }
    self$resume <- function() {
      for (pid in shell_children()) tools::pskill(pid, tools::SIGKILL)
      Sys.sleep(0.1)
      keys("Enter")
    }
  }
  withr_defer(function() self$stop(), env)
  self$log <- function() if (file.exists(log)) readLines(log, warn = FALSE) else character()
  self$seen <- function(file) file_bytes(file.path(home, paste0("seen_", file)))
  ready <- function() grep("^ready ", self$log(), value = TRUE)
  deadline <- Sys.time() + 15
  while (length(ready()) <= started_before && Sys.time() < deadline) Sys.sleep(0.05)
  if (length(ready()) <= started_before) stop("Vim ", kind, " did not start")
  self$address <- sub("^ready ", "", ready()[started_before + 1])
  self
}

# A child R with tessel attached whose editor is `vim` (NA: none named), its
# Object Browser attached to `vim` too (command 7).
vim_child <- function(vim, exchange, display = NA, verbose = 0L, server = vim$name,
                      options = list(), editor = server, env = parent.frame()) {
  child <- child_r(exchange, editor = editor,
                   options = c(list(tessel.verbose = verbose), options),
                   env = c(XDG_RUNTIME_DIR = vim$runtime,
                           DISPLAY = if (is.na(display)) NA else display),
                   cleanup_env = env)
  tessel:::tessel_send(child$port(), 7, server)
  child$run("invisible(NULL)")
  child
}

# A Vim of `kind` (under its own Xvfb for the X11 kinds) and a child R
# linked with it: list(vim, child, exchange).
vim_session <- function(kind, verbose = 0L, env = parent.frame()) {
  exchange <- exchange_dir(env)
  display <- if (kind %in% c("gui", "x11_terminal")) private_display(env) else NA
  vim <- real_vim(kind, exchange, display = display, env = env)
  list(vim = vim, exchange = exchange,
       child = vim_child(vim, exchange, display, verbose = verbose, env = env))
}

# How long each of `count` commands takes in `child`. Each assigns a new
# variable (`prefix` and its number), so each changes the workspace and its
# notification goes out.
command_costs <- function(child, count = 3, prefix = "v")
  vapply(seq_len(count), function(i)
    system.time(child$run(sprintf("%s%d <- %d", prefix, i, i)))[["elapsed"]], 0)

# Waits until Vim's log holds every line of `lines` (after `from` lines).
wait_vim_log <- function(vim, lines, from = 0L, timeout = 10) {
  deadline <- Sys.time() + timeout
  repeat {
    got <- vim$log()
    got <- got[seq_along(got) > from]
    if (all(lines %in% got) || Sys.time() > deadline) return(got)
    Sys.sleep(0.05)
  }
}
