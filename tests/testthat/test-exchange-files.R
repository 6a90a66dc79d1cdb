# The exchange files are the user's alone: written whole under a new name
# and renamed into place, mode 0600, never through a name planted there.

exchange_targets <- c("tessel_running", paste0("liblist_", test_instance),
                      paste0("globenv_", test_instance),
                      paste0("libnames_", test_instance), "eval_reply")

# Has the child write every exchange file: the marker and the library files
# at attach and after a command, the workspace tree and the evaluation reply
# by command.
write_every_file <- function(child) {
  child$run("x <- 1")
  port <- child$port()
  if (is.na(port)) return(invisible())
  expect_identical(tessel_send(port, 3), "UNKNOWN")
  expect_identical(tessel_send(port, "1L + 1L"), "UNKNOWN")
}

# A child whose attach is bounded: a name that hangs it fails the test.
bounded_child <- function(dir, wrapper = NULL, env = parent.frame()) {
  child <- child_r(dir, attach = FALSE, wrapper = wrapper, cleanup_env = env)
  child$attach_output <- child$run("library(tessel)", timeout = 10)
  child
}

is_regular <- function(path) {
  identical(Sys.readlink(path), "") && isTRUE(file_test("-f", path))
}

plant <- list(
  symlink = function(path, victim) file.symlink(victim, path),
  fifo = function(path, victim) system2("mkfifo", shQuote(path)) == 0,
  directory = function(path, victim) dir.create(path))

test_that("a symlink, FIFO or directory planted at a target name is never followed or opened", {
  for (kind in names(plant)) for (target in exchange_targets) {
    info <- paste(kind, "at", target)
    dir <- exchange_dir()
    victim <- tempfile("victim")
    writeLines("victim", victim)
    path <- file.path(dir, target)
    expect_true(plant[[kind]](path, victim), info = info)
    child <- bounded_child(dir)
    write_every_file(child)
    expect_identical(readLines(victim), "victim", info = info)
    if (kind == "directory") {
      expect_true(dir.exists(path), info = info)
      expect_length(list.files(path, all.files = TRUE, no.. = TRUE), 0)
      # At attach (tessel_running) the line is a warning's.
      expect_true(child$wait_err(sprintf("Error: Could not write to '%s'. [tessel]", path)),
                  info = info)
    } else {
      # The rename replaced the planted name itself.
      expect_true(is_regular(path), info = info)
      if (target == "eval_reply") expect_identical(file_bytes(path), "2\n")
    }
    child$quit()
    unlink(victim)
  }
})

test_that("an evaluation reply file replaced between evaluations is made anew, never written through", {
  replace <- list(
    symlink = function(path, other) { unlink(path); file.symlink(other, path) },
    hardlink = function(path, other) { unlink(other); file.link(path, other) },
    fifo = function(path, other) { unlink(path); system2("mkfifo", shQuote(path)) == 0 })
  dir <- exchange_dir()
  child <- bounded_child(dir)
  port <- child$port()
  path <- file.path(dir, "eval_reply")
  for (kind in names(replace)) {
    other <- file.path(tempdir(), paste0("other-", kind))
    writeLines("other", other)
    expect_identical(tessel_send(port, "'before'"), "UNKNOWN")
    expect_true(replace[[kind]](path, other), info = kind)
    before <- file_bytes(other)
    expect_identical(tessel_send(port, "'after'"), "UNKNOWN")
    expect_identical(file_bytes(other), before, info = kind)
    expect_true(is_regular(path), info = kind)
    expect_identical(file_bytes(path), "after\n", info = kind)
    expect_identical(format(file.info(path)$mode), "600", info = kind)
    unlink(other)
  }
})

test_that("files are 0600 under any umask, also in a 600-character exchange directory", {
  for (umask in c("000", "022")) {
    dir <- long_dir(600)
    child <- bounded_child(dir, wrapper = c("sh", "-c", sprintf("umask %s; exec \"$0\" \"$@\"", umask)))
    write_every_file(child)
    files <- list.files(dir, all.files = TRUE, no.. = TRUE)
    expect_true(all(exchange_targets %in% files), info = umask)
    expect_true(any(startsWith(files, "omnils_base_")), info = umask)
    # No temporary is left behind.
    expect_false(any(startsWith(files, ".tessel-")), info = umask)
    modes <- format(file.info(file.path(dir, files))$mode)
    expect_identical(unique(modes), "600", info = paste(umask, files[modes != "600"]))
    child$quit()
  }
})

test_that("an exchange directory others may write gets one warning, and a crash's temporaries are removed", {
  dir <- exchange_dir()
  Sys.chmod(dir, "0777", use_umask = FALSE)
  ended <- processx::process$new("true")
  ended$wait()
  stale <- file.path(dir, sprintf(".tessel-%d-abcdef", ended$get_pid()))
  live <- file.path(dir, sprintf(".tessel-%d-abcdef", Sys.getpid()))
  for (path in c(stale, live)) writeLines("left", path)
  child <- bounded_child(dir)
  warning <- warning_output(sprintf(
    "tessel: the exchange directory '%s' belongs to another user or others can write in it.\n", dir))
  err <- child$attach_output$err
  expect_identical(lengths(regmatches(err, gregexpr(warning, err, fixed = TRUE))), 1L)
  expect_false(file.exists(stale))
  # A running process's temporary may be in use.
  expect_true(file.exists(live))
  expect_identical(tessel_send(child$port(), "1L + 1L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n")
})

test_that("a reader never sees a torn tree while it is rewritten 1,000 times", {
  dir <- exchange_dir()
  child <- bounded_child(dir)
  child$run("big <- as.list(1:3000)")
  port <- child$port()
  tree <- file.path(dir, paste0("globenv_", test_instance))
  shapes <- vapply(1:2, function(i) {
    expect_identical(tessel_send(port, 5, "big$"), "OK")
    shape <- file.path(dir, paste0("shape", i))
    file.copy(tree, shape)
    shape
  }, "")
  expect_gt(max(file.size(shapes)), 30000)
  stop_file <- file.path(dir, "stop")
  reader <- processx::process$new(file.path(R.home("bin"), "Rscript"), c("-e", sprintf('
    shapes <- lapply(c("%s", "%s"), function(p) readBin(p, "raw", 1e7))
    reads <- 0; torn <- 0
    cat("ready\\n")
    while (!file.exists("%s")) {
      now <- tryCatch(readBin("%s", "raw", 1e7), error = function(e) NULL)
      reads <- reads + 1
      if (!identical(now, shapes[[1]]) && !identical(now, shapes[[2]])) torn <- torn + 1
    }
    cat(reads, torn, "\\n")', shapes[1], shapes[2], stop_file, tree)),
    stdout = "|", stderr = "|", cleanup = TRUE)
  reader$poll_io(10000)
  expect_identical(reader$read_output_lines(), "ready")
  for (i in 1:1000) tessel_send(port, 5, "big$")
  file.create(stop_file)
  reader$wait(10000)
  counts <- scan(text = reader$read_all_output(), quiet = TRUE)
  expect_gt(counts[1], 100)
  expect_identical(counts[2], 0, info = paste("reads and torn reads:", counts[1], counts[2]))
})

test_that("an exchange directory that another user could move or replace keeps tessel from starting, and nothing is written", {
  root <- exchange_dir()
  own <- file.path(root, "own")
  dir.create(file.path(own, "sub"), recursive = TRUE)
  sticky <- file.path(root, "sticky")
  dir.create(sticky)
  Sys.chmod(sticky, "1777", use_umask = FALSE)
  link <- file.path(sticky, "link")
  file.symlink(own, link)
  plain <- file.path(root, "plain")
  writeLines("not a directory", plain)
  open <- file.path(root, "open")
  dir.create(file.path(open, "mine"), recursive = TRUE)
  Sys.chmod(open, "0777", use_umask = FALSE)
  cases <- list(
    symlink = list(path = link, fault = "is a symbolic link, which its owner can point elsewhere"),
    through_symlink = list(path = file.path(link, "sub"), fault = sprintf(
      "goes through the symbolic link '%s', which its owner can point elsewhere", link)),
    plain_file = list(path = plain, fault = "is a file, not a directory"),
    open_to_others = list(path = file.path(open, "mine"), fault = sprintf(
      "goes through '%s', in which others may write and so move what it holds", open)))
  if (Sys.info()[["effective_user"]] == "root") {
    foreign <- file.path(root, "foreign")
    dir.create(file.path(foreign, "mine"), recursive = TRUE)
    system2("chown", c("65534", shQuote(foreign)))
    cases$foreign <- list(path = file.path(foreign, "mine"), fault = sprintf(
      "goes through '%s', a directory of another user (uid 65534), who can move what it holds",
      foreign))
  }
  before <- list.files(root, recursive = TRUE, all.files = TRUE, include.dirs = TRUE)
  for (name in names(cases)) {
    case <- cases[[name]]
    child <- bounded_child(case$path)
    expect_identical(child$attach_output$err, warning_output(sprintf(paste0(
      "Error: tessel did not start: the exchange directory '%s' %s; set MARVOLT_TMPDIR to a ",
      "directory of your own. [tessel]\n"), case$path, case$fault)), info = name)
    expect_identical(child$show("tessel:::tessel_state()$phase"), "exchange_refused", info = name)
    expect_true(is.na(child$port(timeout = 0.3)), info = name)
    child$run("check_items <- tessel_check(); refused <- check_items[check_items$item == 'directory', ]")
    expect_identical(child$show("refused$level"), "ERROR", info = name)
    expect_identical(child$show("refused$detail"),
                     sprintf("'%s' %s: tessel does not start there", case$path, case$fault), info = name)
    expect_match(child$show("refused$advice"), "^set MARVOLT_TMPDIR to a directory of your own",
                 info = name)
    expect_identical(child$show("check_items$detail[check_items$item == 'listener']"),
                     "not checked: the exchange directory was refused", info = name)
    child$quit()
  }
  expect_identical(list.files(root, recursive = TRUE, all.files = TRUE, include.dirs = TRUE), before)
})

test_that("every file is written through the directory opened at attach, never through its path again", {
  parent <- exchange_dir()
  dir <- file.path(parent, "exchange")
  dir.create(dir)
  child <- bounded_child(dir)
  port <- child$port()
  expect_identical(tessel_send(port, "1L + 1L"), "UNKNOWN")
  moved <- file.path(parent, "moved")
  file.rename(dir, moved)
  dir.create(dir)
  expect_identical(tessel_send(port, "2L + 2L"), "UNKNOWN")
  # The library names from C, a completion list from R.
  child$run("library(tools)")
  expect_identical(file_bytes(file.path(moved, "eval_reply")), "4\n")
  expect_true(file.exists(file.path(moved, paste0("libnames_", test_instance))))
  expect_length(list.files(moved, pattern = "^omnils_tools_"), 1)
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
})
