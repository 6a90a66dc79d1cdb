# vim-standin processes play the Vim servers (the Object Browser's and the
# editor's) for a child R; they share a private message directory. Only the
# test build (TESSEL_TEST_LIB, which make test-r installs) holds the window
# stand-in: the product talks to Vim's own protocols.

# The environment of a child R that talks to the stand-ins of `msg_dir`: the
# test build first on its library path.
standin_env <- function(msg_dir) {
  lib <- Sys.getenv("TESSEL_TEST_LIB")
  if (!nzchar(lib) || !dir.exists(file.path(lib, "tessel")))
    skip("the test build is not installed (make test-r installs it)")
  c(TESSEL_MSG_DIR = msg_dir,
    R_LIBS = paste(c(lib, .libPaths()), collapse = .Platform$path.sep))
}

# A private message directory, removed when the calling test ends.
standin_dir <- function(env = parent.frame()) {
  dir <- tempfile("msg")
  dir.create(dir, mode = "0700")
  Sys.chmod(dir, "0700", use_umask = FALSE)
  withr_defer(function() unlink(dir, recursive = TRUE), env)
  dir
}

# Starts vim-standin serving `name`; returns a function that reads the
# requests it has received, one per line, whose attribute "process" is the
# stand-in's processx process.
vim_server <- function(msg_dir, name, ..., env = parent.frame()) {
  log <- tempfile("standin-log")
  proc <- processx::process$new(build_tool("vim-standin"),
                                c("--servername", name, "--log", log, ...),
                                env = c("current", TESSEL_MSG_DIR = msg_dir),
                                stderr = "|", cleanup = TRUE)
  withr_defer(function() proc$kill(), env)
  deadline <- Sys.time() + 5
  while (!file.exists(log) && proc$is_alive() && Sys.time() < deadline)
    Sys.sleep(0.01)
  if (!file.exists(log))
    stop("vim-standin did not start: ", name, " ", proc$read_error())
  structure(function() readLines(log, warn = FALSE), process = proc)
}
