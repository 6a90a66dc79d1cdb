# Notifications reach real Neovims (Debian 12's 0.7 and the current 0.12)
# over msgpack-RPC on their sockets, from a child R typing real commands.

neovim_kinds <- c("debian", "current")

browser_attached <- function(child) child$show("tessel:::tessel_state()$browser_open")

test_that("x <- 1 and library(tools) reach each real Neovim, which reads the trees", {
  for (kind in neovim_kinds) {
    nvim <- real_neovim(kind)
    child <- neovim_child(nvim)
    child$run("x <- 1")
    log <- wait_vim_log(nvim, "UpdateOB(GlobalEnv)")
    expect_true("UpdateOB(GlobalEnv)" %in% log, info = kind)
    expect_match(nvim$seen(paste0("globenv_", test_instance)), "x\t", fixed = TRUE, info = kind)
    before <- length(nvim$log())
    child$run("library(tools)")
    log <- wait_vim_log(nvim, c("RFillLibList()", "UpdateOB(libraries)"), from = before)
    expect_true(all(c("RFillLibList()", "UpdateOB(libraries)") %in% log), info = kind)
    expect_match(nvim$seen(paste0("liblist_", test_instance)), "tools", fixed = TRUE, info = kind)
    # Every change reaches it, the last one too.
    for (i in 1:100) child$run(sprintf("v%d <- %d", i, i))
    expect_match(wait_seen(nvim, "v100\t"), "{#v100\t", fixed = TRUE, info = kind)
    expect_identical(browser_attached(child), "1", info = kind)
    child$quit()
  }
})

test_that("an R started in Neovim's terminal finds its editor in $NVIM", {
  nvim <- real_neovim("debian")
  child <- neovim_child(nvim, editor = NA, env = c(NVIM = nvim$address))
  expect_identical(child$show("tessel:::tessel_state()$editor_server"), nvim$address)
  child$run("library(tools)")
  expect_true("RFillLibList()" %in% wait_vim_log(nvim, "RFillLibList()"))
})

test_that("a busy Neovim holds no command and hears of them all once it is idle", {
  for (kind in neovim_kinds) {
    nvim <- real_neovim(kind, tmpdir = session_tmpdir())
    child <- neovim_child(nvim)
    time_tasks(child)
    make_neovim_busy(child, nvim, 2)
    for (i in 1:3) child$run(sprintf("b%d <- %d", i, i))
    held <- task_times(child)
    expect_lte(max(held), 0.005, label = paste(kind, toString(held)))
    expect_identical(browser_attached(child), "1", info = kind)
    # The loop ends; with R idle the last change reaches Neovim.
    expect_match(wait_seen(nvim, "b3\t"), "{#b3\t", fixed = TRUE, info = kind)
    child$quit()
  }
})

test_that("a Neovim at its hit-enter prompt holds no command, and hears of it once dismissed", {
  if (!nzchar(Sys.which("tmux"))) skip("tmux not found (tools/setup.sh installs it)")
  nvim <- real_neovim("debian", tui = TRUE, tmpdir = session_tmpdir())
  child <- neovim_child(nvim)
  settle(list(editor = nvim, child = child))
  time_tasks(child)
  nvim$keys(shQuote(":echo 1 | echo 2"), "Enter")
  Sys.sleep(0.3)
  for (i in 1:3) child$run(sprintf("h%d <- %d", i, i))
  held <- task_times(child)
  expect_lte(max(held), 0.005, label = toString(held))
  expect_identical(browser_attached(child), "1")
  # Once the prompt is dismissed, Neovim hears from R again, R idle.
  nvim$keys("Enter")
  expect_match(wait_seen(nvim, "h3\t"), "{#h3\t", fixed = TRUE)
})

test_that("a binary-protocol Vim beside a Neovim survives the kind detection", {
  nvim <- real_neovim("debian")
  vim <- real_vim("binary", nvim$exchange)
  child <- neovim_child(nvim, editor = vim$address,
                        env = c(XDG_RUNTIME_DIR = vim$runtime))
  fills <- function() sum(wait_vim_log(vim, "RFillLibList()") == "RFillLibList()")
  before <- fills()
  child$run("library(tools)")
  expect_true("UpdateOB(libraries)" %in% wait_vim_log(nvim, "UpdateOB(libraries)"))
  child$run("library(stats4)")
  Sys.sleep(0.3)
  expect_identical(fills(), before + 2L)
  expect_identical(browser_attached(child), "1")
})
