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
    child$run("library(tools)")
    log <- wait_vim_log(nvim, c("RFillLibList()", "UpdateOB(libraries)"))
    expect_true(all(c("RFillLibList()", "UpdateOB(libraries)") %in% log), info = kind)
    expect_match(nvim$seen(paste0("liblist_", test_instance)), "tools", fixed = TRUE, info = kind)
    # Every changing command reaches it, over the one kept connection.
    before <- sum(nvim$log() == "UpdateOB(GlobalEnv)")
    for (i in 1:100) child$run(sprintf("v%d <- %d", i, i))
    deadline <- Sys.time() + 10
    while (sum(nvim$log() == "UpdateOB(GlobalEnv)") < before + 100 && Sys.time() < deadline)
      Sys.sleep(0.05)
    expect_identical(sum(nvim$log() == "UpdateOB(GlobalEnv)"), before + 100L, info = kind)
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

test_that("a busy Neovim holds no command past the wait and hears from R again", {
  for (kind in neovim_kinds) {
    nvim <- real_neovim(kind)
    child <- neovim_child(nvim)
    make_neovim_busy(child, nvim, 2)
    started <- Sys.time()
    costs <- command_costs(child, prefix = "b")
    expect_lt(max(costs), 0.5, label = paste(kind, toString(costs)))
    expect_identical(browser_attached(child), "1", info = kind)
    Sys.sleep(max(0, 2.2 - as.numeric(Sys.time() - started, units = "secs")))
    before <- length(nvim$log())
    child$run("after <- 1")
    log <- wait_vim_log(nvim, "UpdateOB(GlobalEnv)", from = before)
    expect_true("UpdateOB(GlobalEnv)" %in% log, info = kind)
    expect_match(nvim$seen(paste0("globenv_", test_instance)), "after\t", fixed = TRUE, info = kind)
    child$quit()
  }
})

test_that("a Neovim at its hit-enter prompt holds no command past the wait", {
  if (!nzchar(Sys.which("tmux"))) skip("tmux not found (tools/setup.sh installs it)")
  nvim <- real_neovim("debian", tui = TRUE)
  child <- neovim_child(nvim)
  nvim$keys(shQuote(":echo 1 | echo 2"), "Enter")
  Sys.sleep(0.3)
  costs <- command_costs(child, prefix = "h")
  expect_lt(max(costs), 0.5, label = toString(costs))
  expect_identical(browser_attached(child), "1")
  # Once the prompt is dismissed, Neovim hears from R again.
  nvim$keys("Enter")
  Sys.sleep(0.3)
  before <- length(nvim$log())
  child$run("after <- 1")
  expect_true("UpdateOB(GlobalEnv)" %in% wait_vim_log(nvim, "UpdateOB(GlobalEnv)", from = before))
})

test_that("a Neovim killed mid-session costs R under a second once and detaches", {
  for (kind in neovim_kinds) {
    nvim <- real_neovim(kind)
    child <- neovim_child(nvim)
    child$run("x <- 1")
    wait_vim_log(nvim, "UpdateOB(GlobalEnv)")
    nvim$kill()
    Sys.sleep(0.2)
    cost <- system.time(child$run("y <- 2"))[["elapsed"]]
    expect_lt(cost, 1, label = kind)
    expect_identical(browser_attached(child), "0", info = kind)
    expect_lt(system.time(child$run("z <- 3"))[["elapsed"]], 0.5, label = kind)
    child$quit()
  }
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
