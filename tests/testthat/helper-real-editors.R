# Every real editor a child R notifies, behind one interface: the four Vims
# of helper-real-vim.R (socket JSON and binary, vim-gtk3 as a GUI and in a
# terminal) and the two Neovims of helper-real-neovim.R (Debian's 0.7 and
# the current 0.12). Each editor's log() lists the calls it received, in
# order; seen(file) is what it last read of an exchange file.

editor_kinds <- c("json", "binary", "gui", "x11_terminal", "debian", "current")

# Where the exchange directory of an editor session lies: a tmpfs where
# there is one, as Vim's own runtime folders usually are. On a disk the
# rename that rewrites a tree waits now and then for the file system's
# journal (5 to 15 ms on a busy ext4), which would hide what an editor does
# to R's prompt.
session_tmpdir <- function() {
  if (dir.exists("/dev/shm") && file.access("/dev/shm", 2) == 0) "/dev/shm" else tempdir()
}

# An editor of `kind` and a child R at `verbose` whose Object Browser is
# attached to it, and whose editor's server it is too unless `named` is
# FALSE: list(editor, child, name), where name is the server's name as R
# knows it. `script` is the editor's Vim side.
editor_session <- function(kind, verbose = 0L, named = TRUE,
                           script = test_path("vim", "tessel-test.vim"), env = parent.frame()) {
  skip_under_check("a real editor")
  if (kind %in% c("debian", "current")) {
    editor <- real_neovim(kind, script = script, tmpdir = session_tmpdir(), env = env)
    child <- neovim_child(editor, editor = if (named) editor$address else NA,
                          options = list(tessel.verbose = verbose), cleanup_env = env)
    return(list(editor = editor, child = child, name = editor$address))
  }
  exchange <- exchange_dir(env, tmpdir = session_tmpdir())
  display <- if (kind %in% c("gui", "x11_terminal")) private_display(env) else NA
  editor <- real_vim(kind, exchange, display = display, script = script, env = env)
  child <- vim_child(editor, exchange, display, verbose = verbose,
                     editor = if (named) editor$name else NA, env = env)
  list(editor = editor, child = child, name = editor$name)
}

# Waits until the editor has heard of the trees written at attach and the
# notification has left the server's slot free.
settle <- function(session) {
  wait_vim_log(session$editor, "UpdateOB(libraries)")
  session$child$drain(0.25)
}

# Waits until what the editor last read of the workspace tree holds `line`.
wait_seen <- function(editor, line, timeout = 10) {
  deadline <- Sys.time() + timeout
  repeat {
    seen <- tryCatch(editor$seen(paste0("globenv_", test_instance)), error = function(e) NULL)
    if (grepl(line, paste(seen, ""), fixed = TRUE) || Sys.time() > deadline) return(seen)
    Sys.sleep(0.05)
  }
}

# The lines of the child's error stream that begin with "Error: ".
error_lines <- function(child) {
  lines <- strsplit(child$err, "\n", fixed = TRUE)[[1]]
  lines[startsWith(lines, "Error: ")]
}
