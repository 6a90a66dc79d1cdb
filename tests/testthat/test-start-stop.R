# Attaching and detaching: messages, the running marker file, the glyphs,
# the bounds on environment values, and a sound lifecycle.

test_that("start messages follow the verbosity", {
  dir <- exchange_dir()
  port_line <- "tessel port: 9999\n"
  loaded <- paste0("tessel ", gsub(".", "\\.", tessel_version, fixed = TRUE), " loaded\n")
  cases <- list(
    list(verbose = 0L, expected = "^$"),
    list(verbose = 1L, expected = paste0("^", loaded, "$")),
    list(verbose = 2L, expected = paste0(
      "^", port_line, loaded,
      "    VIMTMPDIR = ", dir, "\n    VIMINSTANCEID = ", test_instance, "\n$")))
  for (case in cases) {
    # No editor named: one that cannot be reached would be said to be so.
    child <- child_r(dir, editor = "", options = list(tessel.verbose = case$verbose))
    if (case$verbose > 0L) skip_if_first_port_taken(child)
    expect_match(child$attach_output$err, case$expected, info = paste("verbose", case$verbose))
    expect_identical(child$attach_output$out, "", info = paste("verbose", case$verbose))
    child$quit()
  }
})

test_that("the running marker file holds three lines and the paths are formed", {
  dir <- exchange_dir()
  child <- child_r(dir, instance = "abc", editor = "EDITOR")
  expect_identical(file_bytes(file.path(dir, "tessel_running")),
                   paste0("tessel is running\n", tessel_version, "\nabc\n"))
  state <- child$run("dput(tessel:::tessel_state()[c('running', 'library_tree_path', 'workspace_tree_path', 'editor_server')])")$out
  expect_match(state, sprintf('library_tree_path = "%s/liblist_abc"', dir), fixed = TRUE)
  expect_match(state, sprintf('workspace_tree_path = "%s/globenv_abc"', dir), fixed = TRUE)
  expect_match(state, 'running = 1L', fixed = TRUE)
  expect_match(state, 'editor_server = "EDITOR"', fixed = TRUE)
})

test_that("without an exchange directory nothing is started", {
  child <- child_r(NULL, options = list(tessel.verbose = 0L))
  expect_identical(child$attach_output$err, "")
  expect_true(is.na(child$port(timeout = 0.5)))
  expect_identical(child$run("detach('package:tessel')")$err, "")

  # An empty exchange directory counts as none (it would name the root).
  for (tmpdir in list(NULL, "")) {
    loud <- child_r(tmpdir, options = list(tessel.verbose = 1L))
    expect_identical(loud$attach_output$err,
      "tessel: It seems that R was not started by Vim. The communication with Marvolt will not work.\n")
    expect_identical(loud$show("unlist(tessel:::tessel_state()[c('tmpdir', 'running')])"), " 0")
    loud$quit()
  }
})

test_that("a missing editor server name is reported from verbosity 1", {
  dir <- exchange_dir()
  child <- child_r(dir, options = list(tessel.verbose = 1L))
  skip_if_first_port_taken(child)
  expect_identical(child$attach_output$err, paste0(
    "tessel: VIMEDITOR_SVRNM environment variable not found.\n",
    paste0("tessel ", tessel_version, " loaded\n")))
})

test_that("without VIMEDITOR_SVRNM the editor is the Neovim of $NVIM", {
  # VIMEDITOR_SVRNM, NVIM, the editor server
  cases <- list(c(NA, "/run/nvim.1.0", "/run/nvim.1.0"), c("", "/run/nvim.1.0", "/run/nvim.1.0"),
                c("EDITOR", "/run/nvim.1.0", "EDITOR"), c(NA, "", ""))
  for (case in cases) {
    child <- child_r(exchange_dir(), editor = case[1], env = c(NVIM = case[2]),
                     options = list(tessel.verbose = 1L))
    expect_identical(child$show("tessel:::tessel_state()$editor_server"), case[3])
    expect_identical(grepl("VIMEDITOR_SVRNM", child$attach_output$err),
                     is.na(case[1]) && !nzchar(case[2]), info = toString(case))
    child$quit()
  }
})

test_that("the locale chooses the tree glyphs", {
  dir <- exchange_dir()
  utf8 <- c("\u251c\u2500 ", "\u2514\u2500 ")
  ascii <- c("|- ", "`- ")
  cases <- list(
    list(env = c(LANG = "en_US.utf8"), glyphs = utf8),
    list(env = c(LANG = NA, LC_ALL = "C.UTF-8"), glyphs = utf8),
    list(env = c(LANG = NA, LC_ALL = "German_Germany.1252"), glyphs = ascii),
    list(env = c(LANG = NA), glyphs = ascii),
    list(env = c(LANG = NA, LC_MESSAGES = "utf", LC_ALL = "8"), glyphs = utf8))
  for (case in cases) {
    child <- child_r(dir, editor = "E", env = case$env)
    got <- child$run("cat(sprintf('<%s><%s><%d>\\n', tessel:::tessel_state()$branch_mid, tessel:::tessel_state()$branch_last, tessel:::tessel_state()$utf8))")$out
    expected <- sprintf("<%s><%s><%d>", case$glyphs[1], case$glyphs[2],
                        as.integer(identical(case$glyphs, utf8)))
    expect_match(got, expected, fixed = TRUE, info = paste(names(case$env), case$env, collapse = " "))
    child$quit()
  }
})

test_that("long environment values are held whole", {
  long_dir <- paste0("/nonexistent/", strrep("d", 587))
  child <- child_r(long_dir, editor = strrep("e", 200))
  expect_true(startsWith(child$attach_output$err, warning_output(
    sprintf("Error: Could not write to '%s/tessel_running'. [tessel]\n", long_dir))))
  state <- child$run("s <- tessel:::tessel_state(); cat(nchar(s$tmpdir), nchar(s$editor_server), s$running, '\\n')")$out
  expect_match(state, "600 200 0", fixed = TRUE)
  # Start was cut short: Stop prints no "tessel stopped".
  child$run("options(tessel.verbose = 1)")
  expect_false(grepl("tessel stopped", child$run("detach('package:tessel')")$err))
})

test_that("the lifecycle phase follows Start and Stop, and implies the flags", {
  phase <- function(child) {
    child$show("unlist(tessel:::tessel_state()[c('phase', 'remote_allowed', 'remote_ready', 'running')])")
  }
  fresh <- child_r(exchange_dir(), editor = "E", attach = FALSE)
  expect_identical(phase(fresh), "not_started 0 0 0")
  fresh$run("library(tessel)")
  expect_identical(phase(fresh), "running 1 1 1")
  fresh$run("detach('package:tessel')")
  expect_identical(phase(fresh), "stopped 1 0 0")
  fresh$run("library(tessel)")
  expect_identical(phase(fresh), "running 1 1 1")

  expect_identical(phase(child_r(NULL)), "without_exchange 1 0 0")
  unwritable <- child_r(file.path(exchange_dir(), "missing"), editor = "E")
  expect_identical(phase(unwritable), "marker_failed 1 1 0")
  unwritable$run("detach('package:tessel')")
  expect_identical(phase(unwritable), "stopped 1 0 0")
})

test_that("detaching stops the listener, and attaching again starts it", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E", options = list(tessel.verbose = 1L))
  expect_false(is.na(child$port()))
  stopped <- child$run("detach('package:tessel')")$err
  expect_match(stopped, "^tessel: recvfrom failed with error [0-9]+\ntessel stopped\n$")
  expect_true(is.na(child$port(timeout = 0.5)))
  # A second Stop does nothing; the task after Stop only clears busy.
  expect_identical(child$run(".C(tessel:::C_tessel_Stop); .C(tessel:::C_tessel_task); NULL")$err, "")
  child$run("library(tessel)")
  port <- child$port()
  expect_false(is.na(port))
  expect_identical(tessel_send(port, 2), paste0(tessel_version, " tessel ", test_instance))
})

# Stop inside a job answers it and ends the listener; the main thread then
# finishes the job on the jobs that Stop let go of.
test_that("a job that detaches tessel is answered, and attaching again starts it", {
  child <- child_r(exchange_dir(), editor = "E")
  expect_identical(tessel_send(child$port(), "detach('package:tessel')"), "UNKNOWN")
  expect_true(is.na(child$port(timeout = 0.5)))
  child$run("library(tessel)")
  expect_identical(tessel_send(child$port(), 2), paste0(tessel_version, " tessel ", test_instance))
})

test_that("a repeated Start leaves one listener", {
  skip_if_not(private_network(), "counts every listener on the ports 9999 to 10100 (make test has a network of its own)")
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  child$run(".C(tessel:::C_tessel_Start, 0L, 1L, 0L, 0L, 0L)")
  child$run(".C(tessel:::C_tessel_Start, 0L, 1L, 0L, 0L, 0L)")
  replies <- .Call(tessel:::C_tessel_udp_exchange, 9999:10100, as.raw(2L), 1)
  expect_identical(sum(replies == paste0(tessel_version, " tessel ", test_instance), na.rm = TRUE), 1L)
})

test_that("the state reports every option as Start read it, and each Start reads them anew", {
  dir <- exchange_dir()
  fields <- "c('job_wait_ms', 'vim_wait_ms', 'check_sender', 'require_key', 'vim_protocol')"
  read <- function(child) child$show(sprintf("paste(unlist(tessel:::tessel_state()[%s]), collapse = ' ')", fields))
  cases <- list(
    list(options = list(), state = "3000 5000 1 0 "),
    list(options = list(tessel.jobwait = 1.5, tessel.vimwait = Inf, tessel.checksender = FALSE,
                        tessel.requirekey = TRUE, tessel.vimprotocol = "binary"),
         state = "1500 86400000 0 1 binary"),
    # What the R side refuses is its default.
    list(options = list(tessel.jobwait = "soon", tessel.vimwait = -1, tessel.vimprotocol = "x"),
         state = "3000 5000 1 0 "))
  for (case in cases) {
    child <- child_r(dir, editor = "E", options = case$options)
    expect_identical(read(child), case$state, info = deparse(case$options))
    expect_identical(child$show("tessel:::tessel_state()$session_dir == tempdir()"), "TRUE")
    child$quit()
  }
  child <- child_r(dir, editor = "E")
  child$run("options(tessel.jobwait = 0.25, tessel.requirekey = TRUE)")
  expect_identical(read(child), "3000 5000 1 0 ")
  child$run(".C(tessel:::C_tessel_Start, 0L, 1L, 0L, 0L, 0L)")
  expect_identical(read(child), "250 5000 1 1 ")
  expect_identical(child$show("tessel:::tessel_state()$key_required"), "1")
})

test_that("unloading the namespace stops the listener", {
  dir <- exchange_dir()
  child <- child_r(dir, editor = "E")
  expect_false(is.na(child$port()))
  child$run("detach('package:tessel', unload = TRUE)")
  expect_true(is.na(child$port(timeout = 0.5)))
  expect_match(child$run("cat('tessel' %in% names(getLoadedDLLs()), '\\n')")$out, "FALSE")
})

test_that("what attaching says is a warning or a startup message, which R users can silence", {
  root <- exchange_dir()
  open <- file.path(root, "open")
  dir.create(open)
  Sys.chmod(open, "0777", use_umask = FALSE)
  own <- file.path(root, "own")
  dir.create(own)
  link <- file.path(root, "link")
  file.symlink(own, link)
  missing <- file.path(root, "missing")
  cases <- list(
    open = list(dir = open, said = sprintf(
      "warning: tessel: the exchange directory '%s' belongs to another user or others can write in it.",
      open)),
    refused = list(dir = link, said = sprintf(paste0(
      "warning: Error: tessel did not start: the exchange directory '%s' is a symbolic link, ",
      "which its owner can point elsewhere; set MARVOLT_TMPDIR to a directory of your own. [tessel]"),
      link)),
    marker = list(dir = missing, said = sprintf(
      "warning: Error: Could not write to '%s/tessel_running'. [tessel]", missing)),
    quiet = list(dir = own, said = character()))
  # Each condition that attaching raises, as "kind: text", muffled.
  record <- paste0(
    "said <- character(); withCallingHandlers(library(tessel), ",
    "warning = function(w) { said <<- c(said, paste('warning:', conditionMessage(w))); ",
    "invokeRestart('muffleWarning') }, ",
    "packageStartupMessage = function(m) { said <<- c(said, paste('message:', sub('\\n$', '', ",
    "conditionMessage(m)))); invokeRestart('muffleMessage') })")
  for (name in names(cases)) {
    case <- cases[[name]]
    child <- child_r(case$dir, attach = FALSE)
    # After the attach, R's first command writes the library files: a
    # directory that is missing gets their lines, which are no attach's.
    unsaid <- function(err) if (name == "marker") gsub("Error: Could not write to '[^\n]*/lib(names|list)_[^\n]*\n", "", err) else err
    expect_identical(unsaid(child$run(record)$err), "", info = name)
    expect_identical(strsplit(child$run("writeLines(said)")$out, "\n")[[1]], case$said, info = name)
    child$run("detach('package:tessel')")
    silenced <- child$run("suppressWarnings(suppressPackageStartupMessages(library(tessel)))")
    expect_identical(silenced$out, "", info = name)
    expect_identical(unsaid(silenced$err), "", info = name)
    child$quit()
  }
})
