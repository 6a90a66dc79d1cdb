# A child R started the way Vim starts it: its stdin a pipe, the exchange
# directory and the instance id in its environment. The test process plays
# Vim: it types commands, sends datagrams and reads the exchange files.

# The child's prompt, a line of its own. The command that sets it builds the
# text from two pieces, so that R's echo of that command never reads as one.
prompt_marker <- "@@tessel-prompt@@\n"

# The Vim instance id of the child Rs: one of this test run's own, since
# outside a private network other test runs' Rs answer on the same ports.
test_instance <- paste0("test-instance-", Sys.getpid())

# The version text that the library prints and replies with: the one the
# editor reads, which the package's own Version may move apart from.
tessel_version <- utils::packageDescription("tessel")[["Config/tessel/editorversion"]]

tessel_lib_paths <- function() {
  paste(.libPaths(), collapse = .Platform$path.sep)
}

# A fresh exchange directory (in `tmpdir`), removed when the calling test
# ends.
exchange_dir <- function(env = parent.frame(), tmpdir = tempdir()) {
  dir <- tempfile("exchange", tmpdir = tmpdir)
  dir.create(dir)
  withr_defer(function() unlink(dir, recursive = TRUE), env)
  dir
}

# An exchange directory whose path is `length` characters long, made of
# nested folders of at most 200 characters each.
long_dir <- function(length, env = parent.frame()) {
  dir <- exchange_dir(env)
  while (nchar(dir) < length) {
    dir <- file.path(dir, strrep("d", min(200, max(1, length - nchar(dir) - 1))))
    dir.create(dir)
  }
  dir
}

# Under R CMD check no free UDP port of 127.0.0.1, screen device, private
# network or test peer may be assumed: the tests that need one skip there and
# run with `make test`.
skip_under_check <- function(needs) {
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")))
    skip(paste("under R CMD check: needs", needs, "(make test runs it)"))
}

# Runs `fn()` when the frame `env` (a test's) exits; what was deferred last
# runs first, so a peer is stopped before its folder is removed.
withr_defer <- function(fn, env) {
  do.call(on.exit, list(as.call(list(fn)), add = TRUE, after = FALSE), envir = env)
}

# Starts the child R. `env` is a named character vector of environment
# variables (NA removes one); `options` are set before tessel is attached.
child_r <- function(tmpdir = NULL, instance = test_instance,
                    editor = NA, options = list(), attach = TRUE,
                    env = character(), wrapper = NULL,
                    cleanup_env = parent.frame()) {
  skip_under_check("a free UDP port of 127.0.0.1 for the child R")
  vars <- c(MARVOLT_TMPDIR = if (is.null(tmpdir)) NA else tmpdir,
            VIMINSTANCEID = instance, VIMEDITOR_SVRNM = editor, NVIM = NA,
            R_LIBS = tessel_lib_paths(), LANG = "en_US.UTF-8",
            LC_ALL = NA, LC_MESSAGES = NA)
  vars[names(env)] <- env
  current <- Sys.getenv()
  current <- current[!names(current) %in% names(vars)]
  keep <- vars[!is.na(vars)]
  full_env <- c(current, keep)
  command <- c(file.path(R.home("bin"), "R"), "--interactive", "--no-readline",
               "--vanilla", "-q")
  if (!is.null(wrapper)) command <- c(wrapper, command)
  proc <- processx::process$new(command[1], command[-1], stdin = "|",
                                stdout = "|", stderr = "|",
                                env = full_env, cleanup = TRUE)
  child <- new_child(proc, tmpdir, instance)
  withr_defer(function() child$quit(), cleanup_env)
  child$run("options(prompt = paste0('@@tessel', '-prompt@@\\n'), continue = paste0('@@tessel', '-prompt@@\\n'))")
  if (length(options) > 0) {
    child$run(paste0("options(", paste(sprintf("%s = %s", names(options),
      vapply(options, deparse, "")), collapse = ", "), ")"))
  }
  if (attach) child$attach_output <- child$run("library(tessel)")
  child
}

new_child <- function(proc, tmpdir, instance) {
  self <- new.env()
  self$proc <- proc
  self$tmpdir <- tmpdir
  self$instance <- instance
  self$out <- ""
  self$err <- ""
  self$prompts <- 0L

  read_some <- function(wait_ms) {
    proc$poll_io(wait_ms)
    new_out <- proc$read_output()
    new_err <- proc$read_error()
    self$out <- paste0(self$out, new_out)
    self$err <- paste0(self$err, new_err)
    lengths(regmatches(self$out, gregexpr(prompt_marker, self$out, fixed = TRUE)))
  }

  # Types one line and waits for the next prompt. Returns what the child
  # printed meanwhile on each stream.
  self$run <- function(code, timeout = 30) {
    out_start <- nchar(self$out, "bytes")
    err_start <- nchar(self$err, "bytes")
    proc$write_input(paste0(code, "\n"))
    deadline <- Sys.time() + timeout
    repeat {
      seen <- read_some(100)
      if (seen > self$prompts) break
      if (!proc$is_alive() || Sys.time() > deadline)
        stop("child R did not come back to its prompt after: ", code,
             "\nstdout: ", self$out, "\nstderr: ", self$err)
    }
    self$prompts <- seen
    out <- substr_bytes(self$out, out_start)
    # Leave out R's echo of the command and the prompt that follows.
    echo <- paste0(code, "\n")
    if (startsWith(out, echo)) out <- substr_bytes(out, nchar(echo, "bytes"))
    if (endsWith(out, prompt_marker))
      out <- substr(out, 1, nchar(out, "bytes") - nchar(prompt_marker, "bytes"))
    list(out = out, err = substr_bytes(self$err, err_start))
  }

  # The text that `code` (an R expression giving a character vector) prints,
  # found between markers so that R's echo of long lines does not matter.
  self$show <- function(code) {
    out <- self$run(sprintf("cat('<<', paste(%s), '>>\\n')", code))$out
    found <- regmatches(out, regexpr("<< .* >>", out))
    if (length(found) == 0) stop("no result of ", code, " in: ", out)
    sub("^<< (.*) >>$", "\\1", found)
  }

  # Collects what the child prints for `seconds` while it waits at its prompt.
  # A prompt printed meanwhile answers no command of run().
  self$drain <- function(seconds = 0.3) {
    out_start <- nchar(self$out, "bytes")
    err_start <- nchar(self$err, "bytes")
    deadline <- Sys.time() + seconds
    while (Sys.time() < deadline) self$prompts <- read_some(50)
    list(out = substr_bytes(self$out, out_start), err = substr_bytes(self$err, err_start))
  }

  # Waits until the child's error stream has printed `pattern` (fixed text).
  self$wait_err <- function(pattern, timeout = 10) {
    deadline <- Sys.time() + timeout
    while (!grepl(pattern, self$err, fixed = TRUE) && Sys.time() < deadline)
      read_some(50)
    grepl(pattern, self$err, fixed = TRUE)
  }

  # The same for the output stream, where R's event loop prints the answers
  # that came after a command.
  self$wait_out <- function(pattern, timeout = 10) {
    deadline <- Sys.time() + timeout
    while (!grepl(pattern, self$out, fixed = TRUE) && Sys.time() < deadline)
      read_some(50)
    grepl(pattern, self$out, fixed = TRUE)
  }

  # Types all of `lines` at once, as a paste does, and waits for a prompt
  # after each.
  self$paste <- function(lines, timeout = 60) {
    proc$write_input(paste0(paste(lines, collapse = "\n"), "\n"))
    wanted <- self$prompts + length(lines)
    deadline <- Sys.time() + timeout
    while (self$prompts < wanted) {
      self$prompts <- read_some(100)
      if (!proc$is_alive() || Sys.time() > deadline)
        stop("child R did not come back to its prompt after the paste",
             "\nstdout: ", self$out, "\nstderr: ", self$err)
    }
  }

  # Keyed when `dir` holds the child's key file (tessel_find()).
  self$port <- function(timeout = 1, dir = "") tessel_find(instance, timeout = timeout, dir = dir)

  self$quit <- function() {
    if (proc$is_alive()) {
      try(proc$write_input("quit(save = 'no')\n"), silent = TRUE)
      proc$wait(3000)
      if (proc$is_alive()) proc$kill()
    }
  }
  self
}

# From now on `child` times each run of tessel's task, what holds its prompt
# after a command: a task callback just before tessel's notes the time, one
# just after it the time taken, less the time that the system kept R's main
# thread waiting for a CPU meanwhile (Linux's schedstat), which is no wait
# of R's own. task_times(child) gives the times (seconds) of the commands
# since the last call (the command that asks is timed too, and left out of
# the next answer). Nothing of it is in the workspace.
time_tasks <- function(child) {
  child$run(paste(
    "local({ e <- new.env(); e$times <- numeric();",
    "queued <- function() if (file.exists('/proc/self/schedstat'))",
    "as.numeric(strsplit(readLines('/proc/self/schedstat'), ' ')[[1]][2]) / 1e9 else 0;",
    "addTaskCallback(function(...) { e$queued <- queued(); e$at <- Sys.time(); TRUE },",
    "name = 'timing-before');",
    "tessel:::tessel_add_callback();",
    "addTaskCallback(function(...) { now <- as.numeric(Sys.time());",
    "e$times <- c(e$times, now - as.numeric(e$at) - (queued() - e$queued)); TRUE },",
    "name = 'timing-after');",
    "options(timing.taken = function() { t <- e$times; e$times <- numeric(); t }) })"))
  task_times(child)
  invisible()
}

task_times <- function(child) {
  shown <- child$show("sprintf('%.7f', getOption('timing.taken')())")
  as.numeric(strsplit(shown, " +")[[1]])[-1]
}

substr_bytes <- function(text, start) {
  bytes <- charToRaw(text)
  if (start >= length(bytes)) return("")
  rawToChar(bytes[(start + 1):length(bytes)])
}

# The bytes of a file as a character string, or NULL when it is missing.
file_bytes <- function(path) {
  if (!file.exists(path)) return(NULL)
  size <- file.size(path)
  if (size == 0) return("")
  rawToChar(readBin(path, "raw", size))
}

# A program from the repository's build folder (test peers); skips the test
# when it was not built.
build_tool <- function(name) {
  skip_under_check(paste("the test peer", name))
  root <- Sys.getenv("TESSEL_BUILD_DIR")
  path <- file.path(root, name)
  if (!nzchar(root) || !file.exists(path))
    skip(paste("test peer", name, "not built (make test builds it)"))
  path
}

# Holds UDP ports of 127.0.0.1 until the calling test ends.
hold_ports <- function(ports, env = parent.frame()) {
  holder <- processx::process$new(build_tool("port-holder"),
                                  as.character(ports), stdout = "|",
                                  cleanup = TRUE)
  withr_defer(function() holder$kill(), env)
  holder$poll_io(5000)
  line <- holder$read_output_lines()
  if (!identical(line, "ready")) stop("port-holder did not bind: ", line)
  holder
}

# Skips the calling test when another program on the machine holds UDP port
# 9999: the child then reports its search for a port at verbosity 1 and up.
# What R prints at its prompt for the warnings that a command raised with
# these texts (each ending with a newline, as the library's texts do).
warning_output <- function(texts) {
  texts <- sub("\n$", "", texts)
  if (length(texts) == 1L) paste0("Warning message:\n", texts, " \n")
  else paste0("Warning messages:\n", paste0(seq_along(texts), ": ", texts, " \n", collapse = ""))
}

skip_if_first_port_taken <- function(child) {
  if (!identical(child$port(), 9999L))
    skip("UDP port 9999 of 127.0.0.1 is taken on this machine (make test has a network of its own)")
}

# True when this test run has the loopback ports to itself (make test runs
# the suite in a private network namespace).
private_network <- function() {
  identical(Sys.getenv("TESSEL_PRIVATE_NETWORK"), "1")
}
