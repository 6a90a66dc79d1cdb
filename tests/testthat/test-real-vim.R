# Notifications reach real Vims through Vim's own client-server protocols:
# X11 (vim-gtk3 as a GUI and in a terminal), the socket server's JSON
# protocol (Vim 9.2.0995) and its binary protocol (Vim 9.2.0511). Real R
# commands typed into a child R; what Vim received and read is checked.

browser_open <- function(child) as.integer(child$show("tessel:::tessel_state()$browser_open"))

vim_kinds <- c("json", "binary", "gui", "x11_terminal")

test_that("x <- 1 and library(tools) reach each real Vim, which reads the trees", {
  for (kind in vim_kinds) {
    session <- vim_session(kind)
    vim <- session$vim
    child <- session$child
    exchange <- session$exchange
    child$run("x <- 1")
    log <- wait_vim_log(vim, "UpdateOB(GlobalEnv)")
    expect_true("UpdateOB(GlobalEnv)" %in% log, info = kind)
    expect_match(vim$seen(paste0("globenv_", test_instance)), "x\t", fixed = TRUE, info = kind)
    # The binary protocol's answers come to a socket in R's session folder.
    if (kind == "binary")
      expect_match(child$show("dir(tempdir(), pattern = '^tessel-vim-')"), "^tessel-vim-")
    before <- length(vim$log())
    child$run("library(tools)")
    log <- wait_vim_log(vim, c("RFillLibList()", "UpdateOB(libraries)"), from = before)
    expect_true("RFillLibList()" %in% log, info = kind)
    expect_true(any(c("UpdateOB(libraries)", "UpdateOB(both)") %in% log), info = kind)
    files <- c(paste0("globenv_", test_instance), paste0("liblist_", test_instance), paste0("libnames_", test_instance))
    for (file in files)
      expect_identical(vim$seen(file), file_bytes(file.path(exchange, file)),
                       info = paste(kind, file))
    expect_match(vim$seen(paste0("liblist_", test_instance)), "##tools\t", fixed = TRUE, info = kind)
    expect_identical(browser_open(child), 1L, info = kind)
    child$quit()
    vim$stop()
  }
})

test_that("at verbosity 4 the gate prints Vim's answer when it comes, and an error answer detaches", {
  for (kind in c("json", "binary", "gui")) {
    session <- vim_session(kind, verbose = 4L)
    vim <- session$vim
    child <- session$child
    settle(list(editor = vim, child = child))
    child$run(sprintf("tessel:::vim_notify('6*7', '%s')", vim$name))
    expect_true(child$wait_out("Remoteexpr result: 42\n"), info = kind)
    expect_identical(browser_open(child), 1L, info = kind)
    child$drain(0.2)
    child$run(sprintf("tessel:::vim_notify('NoSuchFunction()', '%s')", vim$name))
    expect_true(child$wait_out("Remoteexpr result: E449"), info = kind)
    expect_identical(browser_open(child), 0L, info = kind)
    child$quit()
  }
})

test_that("a socket Vim is found by its path too, and a relative path is a socket", {
  exchange <- exchange_dir()
  vim <- real_vim("json", exchange)
  child <- vim_child(vim, exchange, server = vim$address, verbose = 4L)
  child$run(sprintf("tessel:::vim_notify('1+1', '%s')", vim$address))
  expect_true(child$wait_out("Remoteexpr result: 2\n"))
  child$run(sprintf("setwd('%s')", dirname(vim$address)))
  child$run(sprintf("tessel:::vim_notify('2+2', './%s')", basename(vim$address)))
  expect_true(child$wait_out("Remoteexpr result: 4\n"))
})

test_that("a Vim of the other generation at the same socket path is probed anew", {
  exchange <- exchange_dir()
  home <- tempfile("vimpeer")
  json <- real_vim("json", exchange, home = home, name = "TESSELSAMEPATH")
  child <- vim_child(json, exchange, verbose = 4L)
  child$run("tessel:::vim_notify('1+1', 'TESSELSAMEPATH')")
  expect_true(child$wait_out("Remoteexpr result: 2\n"))
  json$stop()
  unlink(json$address)
  # JSON sent to this one would make it abort.
  binary <- real_vim("binary", exchange, home = home, name = "TESSELSAMEPATH")
  expect_identical(binary$address, json$address)
  child$run("tessel:::vim_notify('2+2', 'TESSELSAMEPATH')")
  expect_true(child$wait_out("Remoteexpr result: 4\n"))
  expect_true(tools::pskill(binary$pid, 0))
})

test_that("a dead socket file and a name nobody serves detach the Object Browser", {
  exchange <- exchange_dir()
  vim <- real_vim("binary", exchange)
  tools::pskill(vim$pid, tools::SIGKILL)
  Sys.sleep(0.3)
  expect_true(file.exists(vim$address))  # a killed Vim leaves its socket
  for (server in c(vim$name, vim$address, "TESSELNOBODY", "../nowhere/VIM")) {
    child <- vim_child(vim, exchange, server = server)
    child$run("x <- 1")
    expect_identical(browser_open(child), 0L, info = server)
    child$quit()
  }
})

test_that("an X11 Vim that goes while another of its name runs is replaced by that one", {
  exchange <- exchange_dir()
  display <- private_display()
  home <- tempfile("vimpeer")
  first <- real_vim("gui", exchange, display = display, home = home, name = "TESSELAGAIN")
  child <- vim_child(first, exchange, display)
  child$run("x <- 1")
  wait_vim_log(first, "UpdateOB(GlobalEnv)")
  # Vim registers a name that is taken with a digit: TESSELAGAIN1.
  second <- real_vim("gui", exchange, display = display, home = home, name = "TESSELAGAIN")
  expect_identical(second$address, "TESSELAGAIN1")
  first$stop()
  # The window remembered is gone: the request comes back, and the name is
  # looked up in the registry again.
  child$run("y <- 2")
  expect_match(wait_seen(second, "y\t"), "{#y\t", fixed = TRUE)
  expect_identical(browser_open(child), 1L)
  expect_length(error_lines(child), 0)
})

test_that("without a display an X11 Vim is not reached; a broken display does not end R", {
  exchange <- exchange_dir()
  display <- private_display()
  vim <- real_vim("gui", exchange, display = display)
  child <- vim_child(vim, exchange, display = NA)
  child$run("x <- 1")
  expect_identical(browser_open(child), 0L)
  child$quit()
  # A display that is not there: the name falls back to the socket lookup.
  socket_vim <- real_vim("json", exchange)
  child <- vim_child(socket_vim, exchange, display = ":64999")
  child$run("x <- 1")
  expect_true("UpdateOB(GlobalEnv)" %in% wait_vim_log(socket_vim, "UpdateOB(GlobalEnv)"))
  expect_identical(browser_open(child), 1L)
})

test_that("an X11 display that goes away mid-session does not end R", {
  exchange <- exchange_dir()
  display <- private_display()
  vim <- real_vim("gui", exchange, display = display)
  child <- vim_child(vim, exchange, display)
  child$run("x <- 1")
  wait_vim_log(vim, "UpdateOB(GlobalEnv)")
  attr(display, "xvfb")$kill()
  vim$stop()
  Sys.sleep(0.3)
  child$run("y <- 2")
  expect_true(child$proc$is_alive())
  expect_identical(child$show("1 + 1"), "2")
  expect_identical(browser_open(child), 0L)
})

test_that("R's own X11 device keeps working beside the X11 client", {
  session <- vim_session("gui", verbose = 4L)
  child <- session$child
  if (!identical(child$show("capabilities('X11')"), "TRUE")) skip("R without X11")
  child$run("x11(); plot(1)")
  child$run(sprintf("tessel:::vim_notify('3+3', '%s')", session$vim$name))
  expect_true(child$wait_out("Remoteexpr result: 6\n"))
  child$run("plot(2)")
  expect_identical(child$show("names(dev.cur())"), "X11cairo")
  expect_identical(browser_open(child), 1L)
})

test_that("a socket Vim that is busy at first contact is sent nothing until it reads the probe", {
  exchange <- exchange_dir()
  vim <- real_vim("binary", exchange)
  vim$pause()
  child <- vim_child(vim, exchange, verbose = 3L)
  child$run("x <- 1")
  # Said once, for the first notification that the busy server was not sent.
  expect_identical(lengths(gregexpr("is busy; '", child$err, fixed = TRUE)), 1L)
  expect_match(child$err, "is busy; 'RFillLibList()' was not sent.", fixed = TRUE)
  expect_identical(browser_open(child), 1L)
  vim$resume()
  # What it is owed is told once it reads the probe, with R idle.
  log <- wait_vim_log(vim, "UpdateOB(both)")
  expect_identical(log[-1], c("RFillLibList()", "UpdateOB(both)"))
  expect_match(wait_seen(vim, "x\t"), "{#x\t", fixed = TRUE)
})

# Runs commands in `child` that change the workspace, each timed, until
# `vim` is told of a tree or 60 commands went, then waits up to 10 s more for
# the notifications still owed: the commands' times, whether Vim was told, and
# what its log gained. The first notification that gets through tells all
# that is owed by then (both trees after code 7).
commands_until_told <- function(child, vim) {
  before <- length(vim$log())
  gained <- function() {
    log <- vim$log()
    log[seq_along(log) > before]
  }
  told <- function() any(startsWith(gained(), "UpdateOB("))
  costs <- numeric()
  while (length(costs) < 60 && !told())
    costs <- c(costs, system.time(child$run(sprintf("v%d <- 1", length(costs))))[["elapsed"]])
  give_up <- Sys.time() + 10
  while (!told() && Sys.time() < give_up) Sys.sleep(0.05)
  list(costs = costs, told = told(), log = gained())
}

# The deadline of one notification in ms for a tessel.vimwait: the default
# (5 s) gives the protocol's own wait, 100 ms; 0 leaves the one-time steps of
# reaching a server their floor of 20 ms.
notify_deadlines <- list(list(vimwait = 0, ms = 20), list(vimwait = 0.05, ms = 50),
                         list(vimwait = NULL, ms = 100))

test_that("a stopped X server holds no command past the notification's deadline", {
  exchange <- exchange_dir()
  display <- private_display()
  xvfb <- attr(display, "xvfb")
  withr_defer(function() tools::pskill(xvfb$get_pid(), tools::SIGCONT), environment())
  vim <- real_vim("gui", exchange, display = display)
  for (wait in notify_deadlines) {
    child <- vim_child(vim, exchange, display, options = list(tessel.vimwait = wait$vimwait))
    before <- length(vim$log())
    child$run("x <- 1")
    wait_vim_log(vim, "UpdateOB(GlobalEnv)", from = before)
    tools::pskill(xvfb$get_pid(), tools::SIGSTOP)
    costs <- command_costs(child)
    expect_lte(max(costs), (wait$ms + 50) / 1000,
               label = paste("vimwait", wait$ms, "ms:", toString(costs)))
    expect_identical(child$show("1 + 1"), "2")
    expect_identical(browser_open(child), 1L)
    # Running again, the display is opened anew and Vim hears from R.
    tools::pskill(xvfb$get_pid(), tools::SIGCONT)
    before <- length(vim$log())
    for (i in 1:20) {
      child$run(sprintf("w%d <- %d", i, i))
      log <- wait_vim_log(vim, "UpdateOB(GlobalEnv)", from = before, timeout = 0.2)
      if ("UpdateOB(GlobalEnv)" %in% log) break
    }
    expect_true("UpdateOB(GlobalEnv)" %in% log, label = paste("vimwait", wait$ms, "ms"))
    child$quit()
  }
})

test_that("a display that never answers leaves library(tessel) and commands bounded", {
  exchange <- exchange_dir()
  took <- system.time(
    child <- child_r(exchange, editor = "TESSELSILENT",
                     env = c(DISPLAY = silent_display(), XDG_RUNTIME_DIR = tempfile())))
  expect_lt(took[["elapsed"]], 10)
  tessel:::tessel_send(child$port(), 7, "TESSELSILENT")
  costs <- command_costs(child)
  expect_lte(max(costs), 0.15, label = toString(costs))
  expect_identical(child$show("1 + 1"), "2")
})

test_that("a socket Vim named by its plain name is not held up by a display that never answers", {
  exchange <- exchange_dir()
  vim <- real_vim("json", exchange)
  child <- child_r(exchange, env = c(XDG_RUNTIME_DIR = vim$runtime, DISPLAY = silent_display()))
  tessel:::tessel_send(child$port(), 7, vim$name)
  # The first notification probes the socket (30 ms) after the display's 5 ms.
  first <- system.time(child$run("x <- 1"))[["elapsed"]]
  expect_lte(first, 0.09)
  log <- wait_vim_log(vim, "UpdateOB(both)")
  expect_true(any(startsWith(log, "UpdateOB(")), label = toString(log))
  costs <- command_costs(child)
  expect_lte(max(costs), 0.05, label = toString(costs))
  expect_identical(browser_open(child), 1L)
})

test_that("a registry of 20,000 dead entries costs a notification no more than its deadline", {
  exchange <- exchange_dir()
  display <- private_display()
  base <- unique_vim_name("crowd")
  vim <- real_vim("gui", exchange, display = display, name = paste0(base, "20001"))
  # Dead entries base1 to base20000 come before the live base20001.
  crowd <- processx::run(build_tool("x11-registry-crowd"), c(base, "20000"),
                         env = peer_env(c(DISPLAY = display)))
  expect_identical(crowd$stdout, "done\n")
  for (wait in notify_deadlines) {
    # Only the Object Browser's server is named, so the first command's
    # notification walks the registry; a walk that the deadline cuts short
    # goes on at the next one, so commands that change the workspace go on
    # until Vim is reached (a sanitizer slows the walk several times).
    child <- child_r(exchange, options = list(tessel.vimwait = wait$vimwait),
                     env = c(XDG_RUNTIME_DIR = vim$runtime, DISPLAY = display))
    tessel:::tessel_send(child$port(), 7, base)
    walk <- commands_until_told(child, vim)
    expect_lte(max(walk$costs), (wait$ms + 50) / 1000,
               label = paste("vimwait", wait$ms, "ms:", toString(walk$costs)))
    # Under a sanitizer, reading the registry (20,001 entries, some 600 kB)
    # can take the whole of the shortest deadline; a registry that cannot be
    # read within the deadline is not walked at that deadline.
    if (wait$ms > 20 || !nzchar(Sys.getenv("LD_PRELOAD")))
      expect_true(walk$told, label = paste("vimwait", wait$ms, "ms:", toString(walk$log)))
    expect_identical(browser_open(child), 1L)
    child$quit()
  }
})

test_that("a registry walk that every deadline cuts short moves on until it reaches Vim", {
  exchange <- exchange_dir()
  display <- private_display()
  base <- unique_vim_name("slow")
  vim <- real_vim("gui", exchange, display = display, name = paste0(base, "1501"))
  crowd <- processx::run(build_tool("x11-registry-crowd"), c(base, "1500"),
                         env = peer_env(c(DISPLAY = display)))
  expect_identical(crowd$stdout, "done\n")
  # Each answer 0.1 ms after the one before: a batch of liveness checks
  # takes longer than the whole 20 ms deadline.
  slow <- slow_display(display, 100)
  child <- child_r(exchange, options = list(tessel.vimwait = 0),
                   env = c(XDG_RUNTIME_DIR = vim$runtime, DISPLAY = slow))
  tessel:::tessel_send(child$port(), 7, base)
  walk <- commands_until_told(child, vim)
  expect_true(walk$told, label = toString(walk$log))
  expect_lte(max(walk$costs), 0.07, label = toString(walk$costs))
  expect_identical(browser_open(child), 1L)
})
