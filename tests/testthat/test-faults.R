# Faults that R survives: Vim servers that never answer or go away, exchange
# directories that vanish, turn read-only or fill up, repeated detach and
# attach, Ctrl-C during a command from Vim, and R quitting while it serves one.

# A child R whose Object Browser is attached to a stand-in Vim server.
browser_child <- function(dir, server_flags, options = list(), env = parent.frame()) {
  messages <- standin_dir(env)
  requests <- do.call(vim_server, c(list(messages, "OB"), as.list(server_flags), env = env))
  child <- child_r(dir, options = options, env = standin_env(messages),
                   cleanup_env = env)
  expect_identical(tessel_send(child$port(), 7, "OB"), "Object Browser server name set to OB\n")
  list(child = child, requests = requests)
}

browser_open <- function(child) {
  child$show("tessel:::tessel_state()$browser_open")
}

test_that("a Vim server that takes a request and never answers holds R for tessel.vimwait only", {
  dir <- exchange_dir()
  linked <- browser_child(dir, "--no-answer", options = list(tessel.vimwait = 1))
  child <- linked$child
  first <- child$run("x <- 1")
  expect_identical(linked$requests(), "UpdateOB('both')")
  expect_identical(first$err,
    "Error: Vim server 'OB' did not answer 'UpdateOB('both')' within 1 seconds. [tessel]\n")
  # The failure detached the Object Browser: later commands send nothing.
  expect_identical(browser_open(child), "0")
  expect_identical(child$run("y <- 2")$err, "")
  expect_identical(linked$requests(), "UpdateOB('both')")
  expect_identical(tessel_send(child$port(), "x + y"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "3.000000\n")
})

test_that("a Vim server that goes away in the middle of the wait ends it, without a message", {
  dir <- exchange_dir()
  linked <- browser_child(dir, c("--no-answer", "--exit-after", "1"),
                          options = list(tessel.vimwait = 600))
  child <- linked$child
  expect_identical(child$run("x <- 1")$err, "")
  expect_identical(linked$requests(), "UpdateOB('both')")
  # A server that went away answered nothing wrong: the browser stays attached.
  expect_identical(browser_open(child), "1")
  expect_match(child$run("cat(x + 1, '\\n')")$out, "2")
})

test_that("an exchange directory that is removed, then made again, loses only the writes between", {
  dir <- exchange_dir()
  child <- child_r(dir)
  port <- child$port()
  unlink(dir, recursive = TRUE)
  expect_identical(tessel_send(port, "1L"), "UNKNOWN")
  expect_true(child$wait_err(sprintf("Error: Could not write to '%s/eval_reply'. [tessel]\n", dir)))
  expect_match(child$run("cat('alive\\n')")$out, "alive")
  dir.create(dir)
  expect_identical(tessel_send(port, "2L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n")
})

# A tmpfs of its own for the child's exchange directory: the child runs in a
# mount namespace of its own, where it may also remount it. The suite's own
# namespaces keep their mounts private already; inside the chroot of the
# current R, whose root is no mount point, unshare could not change them.
tmpfs_child <- function(dir, size, env = parent.frame()) {
  if (!private_network() || Sys.which("unshare") == "")
    skip("needs a private namespace (make test runs in one)")
  mount <- sprintf("mount -t tmpfs -o size=%s tmpfs %s && exec \"$0\" \"$@\"", size, shQuote(dir))
  child_r(dir, wrapper = c("unshare", "-m", "--propagation", "unchanged", "sh", "-c", mount), cleanup_env = env)
}

test_that("a read-only or full exchange directory is reported, and R serves again once it is mended", {
  cases <- list(
    # The reply file stays open between evaluations, and a file system with
    # a file open for writing refuses to become read-only: the fault comes
    # before the first evaluation.
    read_only = list(fault = "system(paste('mount -o remount,ro', shQuote(tessel_dir)))",
                     value = "2L", first = FALSE,
                     mend = "system(paste('mount -o remount,rw', shQuote(tessel_dir)))"),
    full = list(fault = "try(writeBin(raw(2e6), file.path(tessel_dir, 'filler')), silent = TRUE)",
                value = "strrep('z', 100000)", first = TRUE,
                mend = "file.remove(file.path(tessel_dir, 'filler'))"))
  reply_in_child <- "cat(substr(readLines(file.path(tessel_dir, 'eval_reply')), 1, 10), '\\n')"
  for (fault in names(cases)) {
    dir <- exchange_dir()
    child <- tmpfs_child(dir, "1m")
    port <- child$port()
    child$run(sprintf("tessel_dir <- %s", deparse(dir)))
    if (cases[[fault]]$first) expect_identical(tessel_send(port, "1L"), "UNKNOWN", info = fault)
    child$run(cases[[fault]]$fault)
    expect_identical(tessel_send(port, cases[[fault]]$value), "UNKNOWN", info = fault)
    expect_true(child$wait_err(sprintf("Error: Could not write to '%s/eval_reply'. [tessel]\n", dir)),
                info = fault)
    expect_match(child$run("cat('alive\\n')")$out, "alive", info = fault)
    child$run(cases[[fault]]$mend)
    expect_identical(tessel_send(port, "3L"), "UNKNOWN", info = fault)
    expect_match(child$run(reply_in_child)$out, "^3 ", info = fault)
    child$quit()
  }
})

test_that("a tree that could not be written is written by the next refresh", {
  # Each case: the tree's file, the code that refreshes it, what makes it
  # change, and what the file shows once it could be written.
  cases <- list(
    library = list(file = "liblist", code = 4, change = "library(tools)", shows = "   ##tools\t\n"),
    workspace = list(file = "globenv", code = 3, change = "b <- 2", shows = "   {#b\t\n"))
  for (name in names(cases)) {
    case <- cases[[name]]
    dir <- exchange_dir()
    child <- tmpfs_child(dir, "1m")
    port <- child$port()
    path <- file.path(dir, paste0(case$file, "_", test_instance))
    # The tmpfs is the child's own: it copies the tree out to be read. Only
    # evaluations from Vim are sent, which run no after-command task, so
    # only the refresh writes the tree.
    peek <- function() {
      copy <- tempfile()
      tessel_send(port, sprintf("file.copy(%s, %s)", deparse(path), deparse(copy)))
      file_bytes(copy)
    }
    tessel_send(port, sprintf("tessel_dir <- %s", deparse(dir)))
    tessel_send(port, "a <- 1")
    tessel_send(port, case$code)
    before <- peek()
    expect_false(is.null(before), info = name)
    tessel_send(port, "try(writeBin(raw(2e6), file.path(tessel_dir, 'filler')), silent = TRUE)")
    tessel_send(port, case$change)
    tessel_send(port, case$code)
    expect_true(child$wait_err(sprintf("Error: Could not write to '%s'. [tessel]", path)), info = name)
    expect_identical(peek(), before, info = name)
    tessel_send(port, "file.remove(file.path(tessel_dir, 'filler'))")
    tessel_send(port, case$code)
    expect_match(peek(), case$shows, fixed = TRUE, info = name)
    child$quit()
  }
})

test_that("a write that fails part way leaves each exchange file as it was, and says so", {
  # The child may write no file beyond 512 bytes (SIGXFSZ ignored, so the
  # write fails with EFBIG after its first 512 bytes). Each case writes the
  # file small and whole, then makes it grow past the limit.
  dir <- exchange_dir()
  limited <- c("sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"")
  child <- child_r(dir, editor = NA, wrapper = limited)
  port <- child$port()
  path <- function(kind) file.path(dir, paste0(kind, "_", test_instance))
  long_names <- "for (i in 1:20) assign(sprintf('an_object_with_a_long_name_%02d', i), i)"
  fake_packages <- paste0("for (i in 1:10) attach(list(), name = sprintf('package:",
                          strrep("p", 50), "%02d', i))")
  cases <- list(
    workspace = list(file = path("globenv"), good = function() {
      child$run("x <- 1"); tessel_send(port, 3) }, grow = function() {
      child$run(long_names); tessel_send(port, 3) }),
    library = list(file = path("liblist"), good = function() tessel_send(port, 4),
                   grow = function() tessel_send(port, 5, "package:stats")),
    library_names = list(file = path("libnames"), good = function() child$run("invisible(1)"),
                         grow = function() child$run(fake_packages)))
  for (kind in names(cases)) {
    case <- cases[[kind]]
    case$good()
    before <- file_bytes(case$file)
    expect_false(is.null(before), info = kind)
    case$grow()
    expect_true(child$wait_err(sprintf("Error: Could not write to '%s'. [tessel]", case$file)),
                info = kind)
    expect_identical(file_bytes(case$file), before, info = kind)
    expect_identical(list.files(dir, pattern = "^[.]tessel-", all.files = TRUE), character(),
                     info = kind)
  }
  # Completion lists: those bigger than the limit were not written, and the
  # build says it failed; tessel's own, which fits, is written whole.
  expect_identical(list.files(dir, pattern = "^omnils_"),
                   paste0("omnils_tessel_", tessel_version))
  expect_identical(file_bytes(file.path(dir, paste0("omnils_tessel_", tessel_version))),
                   paste0(tessel:::omnils_lines("tessel", asNamespace("tessel")), "\n", collapse = ""))
  expect_identical(child$show("is.null(vim.buildomnils('stats'))"), "TRUE")
  expect_identical(list.files(dir, pattern = "^[.]tessel-", all.files = TRUE), character())
})

test_that("100 cycles of detach and attach leave no thread, descriptor, window or memory behind", {
  dir <- exchange_dir()
  messages <- standin_dir()
  child <- child_r(dir, env = standin_env(messages))
  count <- paste("c(length(dir('/proc/self/task')), length(dir('/proc/self/fd')),",
                 "gsub('[^0-9]', '', grep('^VmRSS', readLines('/proc/self/status'), value = TRUE)))")
  cycle <- "for (i in 1:%d) { detach('package:tessel'); library(tessel) }"
  # The first cycles warm R up (loaded code, R's heap); the next 100 must add nothing.
  child$run(sprintf(cycle, 5))
  before <- as.numeric(strsplit(child$show(count), " ")[[1]])
  child$run(sprintf(cycle, 100))
  after <- as.numeric(strsplit(child$show(count), " ")[[1]])
  cat(sprintf("\n100 detach/attach cycles: threads %g -> %g, descriptors %g -> %g, resident %g kB -> %g kB\n",
              before[1], after[1], before[2], after[2], before[3], after[3]))
  expect_identical(after[1:2], before[1:2])
  expect_length(dir(messages, pattern = "\\.window$"), 1)
  if (memory_is_measurable()) expect_lt(after[3] - before[3], 4096)
  expect_identical(tessel_send(child$port(), "40L + 2L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "42\n")
})

test_that("Ctrl-C while R evaluates a command from Vim ends that command only", {
  dir <- exchange_dir()
  child <- child_r(dir)
  reply <- send_in_background(child$port(), "Sys.sleep(5)")
  deadline <- Sys.time() + 10
  while (!file.exists(file.path(dir, "eval_reply")) && Sys.time() < deadline) {
    Sys.sleep(0.2)
    # Interrupts only once the evaluation is under way (it writes no file
    # before it ends, so the first interrupt may come early: repeat).
    child$proc$interrupt()
  }
  expect_identical(reply(), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "ERROR\n")
  # An interrupt that came after the evaluation ended finds R at its prompt,
  # which prints a fresh one.
  child$drain(0.5)
  expect_match(child$run("cat('alive\\n')")$out, "alive")
  expect_identical(tessel_send(child$port(), "2L"), "UNKNOWN")
  expect_identical(file_bytes(file.path(dir, "eval_reply")), "2\n")
})

test_that("R quitting while it serves a datagram ends cleanly", {
  cases <- c(from_vim = "quit(save = 'no', status = 3)", at_the_prompt = "Sys.sleep(3)")
  for (how in names(cases)) {
    dir <- exchange_dir()
    child <- child_r(dir)
    reply <- send_in_background(child$port(), cases[[how]])
    Sys.sleep(1)
    if (how == "at_the_prompt") child$proc$write_input("quit(save = 'no', status = 3)\n")
    child$proc$wait(20000)
    expect_false(child$proc$is_alive(), info = how)
    expect_identical(child$proc$get_exit_status(), 3L, info = how)
    reply()
    expect_false(grepl("Segmentation|Aborted|terminate called", child$proc$read_all_error()),
                 info = how)
  }
})

# The test library of probe/boundary_probe.cpp, built with the R that runs
# the suite from the package's boundary (the package's sources are needed:
# R CMD check runs the tests without them).
boundary_probe <- local({
  built <- NULL
  function() {
    if (!is.null(built)) return(built)
    src <- normalizePath(test_path("..", "..", "src"), mustWork = FALSE)
    if (!file.exists(file.path(src, "core", "r_boundary.cpp")))
      skip("needs the package's sources (src/core/r_boundary.cpp)")
    dir <- tempfile("probe")
    dir.create(dir)
    file.copy(c(test_path("probe", "boundary_probe.cpp"), file.path(src, "core", "r_boundary.cpp")), dir)
    writeLines(c("CXX_STD = CXX17", sprintf("PKG_CPPFLAGS = -I%s", shQuote(src))),
               file.path(dir, "Makevars"))
    owd <- setwd(dir)
    on.exit(setwd(owd))
    log <- system2(file.path(R.home("bin"), "R"),
                   c("CMD", "SHLIB", "-o", "boundary_probe.so", "boundary_probe.cpp", "r_boundary.cpp"),
                   stdout = TRUE, stderr = TRUE, env = sprintf("R_MAKEVARS_USER=%s", file.path(dir, "Makevars")))
    library <- file.path(dir, "boundary_probe.so")
    if (!file.exists(library)) stop("the probe did not build:\n", paste(log, collapse = "\n"))
    built <<- library
    library
  }
})

probe_child <- function(env = parent.frame()) {
  child <- child_r(attach = FALSE, cleanup_env = env)
  child$run(sprintf("dyn.load(%s)", deparse(boundary_probe())))
  child$run("probe <- function(name, ...) .Call(name, ..., PACKAGE = 'boundary_probe')")
  child$destructors <- function() as.integer(child$show("probe('probe_destructors')"))
  child
}

# How each failure reads as an R error once it reached R.
probe_failures <- c(
  r_error = "the probe's R error",
  r_allocation = "cannot allocate vector of size",
  cpp_allocation = "out of memory [tessel]",
  bad_alloc = "out of memory [tessel]",
  exception = "the probe's failure [tessel]",
  r_error_message = "the probe's message")
# AddressSanitizer ends the process on a request it cannot serve instead of
# failing the allocation: under it the thrown std::bad_alloc stands for both.
if (grepl("asan", Sys.getenv("LD_PRELOAD"), fixed = TRUE))
  probe_failures <- probe_failures[!names(probe_failures) %in% c("r_allocation", "cpp_allocation")]

test_that("a failure inside an entry unwinds the C++ frames and reaches R as an R error", {
  child <- probe_child()
  for (how in names(probe_failures)) {
    before <- child$destructors()
    caught <- child$show(sprintf("tryCatch(probe('probe_fail', '%s'), error = conditionMessage)", how))
    expect_match(caught, probe_failures[[how]], fixed = TRUE, info = how)
    expect_identical(child$destructors() - before, 1L, info = how)
  }
  expect_identical(child$show("probe('probe_fail', 'none')"), "")
  expect_identical(child$show("1 + 1"), "2")
})

# R printed the error `message` on the child's error stream (with the call
# or without: R names the call it ran when its byte code was active).
expect_printed_error <- function(err, message, how) {
  expect_match(err, "^Error", info = how)
  expect_match(err, message, fixed = TRUE, info = how)
}

test_that("a contained entry (the task callback, the event loop's) ends its failures there", {
  child <- probe_child()
  child$run("contained <- function(how) tryCatch({ probe('probe_fail_contained', how); cat('went on\\n') }, error = function(e) cat('caught\\n'))")
  for (how in names(probe_failures)) {
    before <- child$destructors()
    ran <- child$run(sprintf("contained('%s')", how))
    expect_identical(ran$out, "went on\n", info = how)
    expect_printed_error(ran$err, probe_failures[[how]], how)
    expect_identical(child$destructors() - before, 1L, info = how)
  }
})

test_that("a failing input handler leaves R's event loop running, and a failing task callback stays", {
  child <- probe_child()
  # The handler runs while R sleeps: the sleep and the function go on.
  child$run("on_event <- function(how) { probe('probe_fail_on_event', how); Sys.sleep(0.5); cat('slept\\n') }")
  for (how in c("r_error", "bad_alloc")) {
    before <- child$destructors()
    ran <- child$run(sprintf("on_event('%s')", how))
    expect_identical(ran$out, "slept\n", info = how)
    expect_printed_error(ran$err, probe_failures[[how]], how)
    expect_identical(child$destructors() - before, 1L, info = how)
  }
  child$run("invisible(addTaskCallback(function(...) { probe('probe_fail_contained', 'r_error'); TRUE }, name = 'probe'))")
  # R removes a task callback that fails: this one runs after every command.
  for (i in 1:3) expect_printed_error(child$run("x <- 1")$err, "the probe's R error", i)
  expect_match(child$show("getTaskCallbackNames()"), "probe")
})
