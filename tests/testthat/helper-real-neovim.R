# Real Neovim servers for a child R: Debian 12's nvim (0.7) on the machine,
# and the current one (0.12) from the Debian sid chroot that tools/setup.sh
# makes (inside that chroot, when the suite runs on the current R, it is the
# nvim on the PATH). Each runs headless, listening on a socket, and sources
# vim/tessel-test.vim as the Vim peers do. A Neovim run in the chroot sees
# the chroot's root as /: its folder (socket, exchange directory, log) is
# bound into the chroot's /tmp for it alone.

# Neovim's own folders, under `dir`: it writes its log and state there, never
# into the user's home.
nvim_folders <- function(dir)
  c(HOME = dir, XDG_RUNTIME_DIR = dir, XDG_STATE_HOME = dir, XDG_CACHE_HOME = dir,
    XDG_CONFIG_HOME = dir, XDG_DATA_HOME = dir)

nvim_version <- function(program) {
  home <- tempfile("nvimversion")
  dir.create(home)
  on.exit(unlink(home, recursive = TRUE))
  line <- tryCatch(suppressWarnings(system2("env", c(sprintf("%s=%s", names(nvim_folders(home)),
                                                             shQuote(nvim_folders(home))),
                                                     program, "--version"), stdout = TRUE)[1]),
                   error = function(e) "")
  sub("^NVIM v([0-9]+\\.[0-9]+).*", "\\1", line)
}

# How to run a Neovim of `kind` ("debian" or "current"): list(run, root),
# where `root` is the chroot's folder ("" when it runs here), or a skip.
neovim_peer <- function(kind) {
  skip_under_check("a real Neovim")
  here <- Sys.which("nvim")
  version <- if (nzchar(here)) nvim_version(here) else ""
  if (kind == "debian" && startsWith(version, "0.7")) return(list(run = unname(here), root = ""))
  if (kind == "current" && nzchar(version) && package_version(version) >= "0.10")
    return(list(run = unname(here), root = ""))
  root <- file.path(vim_peer_cache(), "sid-r")
  if (kind == "current" && file.exists(file.path(root, "usr/bin/nvim")) &&
      nzchar(Sys.which("chroot")) && Sys.info()[["effective_user"]] == "root")
    return(list(run = c("chroot", root, "nvim"), root = root))
  skip(sprintf("Neovim %s not found (tools/setup.sh installs both)", kind))
}

# A Neovim of `kind` whose test script reads the exchange files of
# `instance`: headless, or with `tui` its terminal interface in a private
# tmux server. Its folder (socket, exchange directory, log) is made in
# `tmpdir`; a Neovim in the chroot sees it at the chroot's /tmp. Returns
# list(address, exchange, log(), seen(file), kill(), keys(...), pid, run,
# and pause() and resume() for the headless one): run
# is how to start this Neovim's program, address is its socket as this
# process reaches it, exchange an exchange directory it can read (give it to
# the child R), keys() types into the terminal one.
real_neovim <- function(kind, instance = test_instance, tui = FALSE,
                        script = test_path("vim", "tessel-test.vim"), tmpdir = tempdir(),
                        env = parent.frame()) {
  peer <- neovim_peer(kind)
  # The folder is made under `tmpdir` (removed when the test ends). A Neovim
  # in the chroot sees it at the chroot's /tmp, where it is bound in a mount
  # namespace of that Neovim's own: the chroot's /tmp lies on the disk, where
  # a rename now and then waits milliseconds for the file system's journal,
  # and `tmpdir` may be a tmpfs as the other editors' folders are.
  outside <- tempfile("nvimpeer", tmpdir = tmpdir)
  inside <- if (nzchar(peer$root)) file.path("/tmp", basename(outside)) else outside
  dir.create(file.path(outside, "exchange"), recursive = TRUE)
  Sys.chmod(outside, "0700", use_umask = FALSE)
  file.copy(script, file.path(outside, "tessel-test.vim"))
  withr_defer(function() unlink(outside, recursive = TRUE), env)
  run <- peer$run
  if (nzchar(peer$root)) {
    mount_point <- paste0(peer$root, inside)
    dir.create(mount_point)
    withr_defer(function() unlink(mount_point, recursive = TRUE), env)
    # unshare, sh and chroot each run the next in the same process.
    run <- c("unshare", "-m", "sh", "-c",
             'mount --bind "$0" "$1" && root=$2 && shift 2 && exec chroot "$root" nvim "$@"',
             outside, mount_point, peer$root)
  }
  settings <- sprintf("let g:tessel_log = '%s/log' | let g:tessel_exchange = '%s/exchange' | let g:tessel_instance = '%s'",
                      inside, inside, instance)
  args <- c(if (!tui) "--headless", "--listen", file.path(inside, "nvim.sock"), "-u", "NONE",
            "-i", "NONE", "-n", "--cmd", settings, "-S", file.path(inside, "tessel-test.vim"))
  vars <- nvim_folders(outside)
  log <- file.path(outside, "log")
  self <- list(address = file.path(outside, "nvim.sock"), exchange = file.path(outside, "exchange"),
               inside = file.path(inside, "nvim.sock"), run = run)
  if (tui) {
    tmux <- file.path(outside, "tmux")
    command <- paste("export", paste(sprintf("%s=%s", names(vars), shQuote(vars)), collapse = " "),
                     "TERM=xterm; exec", paste(shQuote(c(run, args)), collapse = " "))
    if (peer_system("tmux", c("-S", tmux, "new-session", "-d", "-x", "100", "-y", "30",
                              shQuote(command))) != 0) stop("tmux did not start Neovim")
    self$keys <- function(...) peer_system("tmux", c("-S", tmux, "send-keys", "-t", "0", ...))
    self$kill <- function()
      peer_system("tmux", c("-S", tmux, "kill-server"), stdout = FALSE, stderr = FALSE)
  } else {
    proc <- processx::process$new(run[1], c(run[-1], args), env = peer_env(vars),
                                  stdout = "|", stderr = "|", cleanup = TRUE)
    self$kill <- function() proc$kill()
    self$pid <- proc$get_pid()
    self$pause <- function() tools::pskill(self$pid, tools::SIGSTOP)
    self$resume <- function() tools::pskill(self$pid, tools::SIGCONT)
  }
  withr_defer(function() self$kill(), env)
  self$log <- function() if (file.exists(log)) readLines(log, warn = FALSE) else character()
  self$seen <- function(file) file_bytes(file.path(outside, paste0("seen_", file)))
  # Ready once the script ran and the socket listens.
  up <- function() any(startsWith(self$log(), "ready ")) && file.exists(self$address)
  deadline <- Sys.time() + 15
  while (!up() && Sys.time() < deadline) Sys.sleep(0.05)
  if (!up())
    stop("Neovim ", kind, " did not start")
  self
}

# A child R whose editor and Object Browser are the Neovim `nvim`.
neovim_child <- function(nvim, editor = nvim$address, env = character(),
                         options = list(), cleanup_env = parent.frame()) {
  child <- child_r(nvim$exchange, editor = editor, env = env, options = options,
                   cleanup_env = cleanup_env)
  tessel:::tessel_send(child$port(), 7, nvim$address)
  child$run("invisible(NULL)")
  child
}

# Keeps Neovim busy in a Vimscript loop for `seconds`, asked from the child
# R itself; the request's answer comes only when the loop ends.
make_neovim_busy <- function(child, nvim, seconds) {
  loop <- sprintf("let t = reltime() | while reltimefloat(reltime(t)) < %g | endwhile", seconds)
  child$run(sprintf("tessel:::vim_notify(%s, %s)",
                    deparse(sprintf("execute('%s')", loop)), deparse(nvim$address)))
}
