# The demo with a real Vim: start a Vim server and an R the way Vim starts
# it, attach the Object Browser (code 7), type a few R commands, and show
# what Vim was told and the Object Browser tree that it read. The Vim is
# Vim 9.2.0995 (socket server, JSON) unless TESSEL_DEMO_VIM names another:
# binary (Vim 9.2.0511), gui (vim-gtk3 under a private Xvfb, X11), neovim
# (Debian's headless Neovim, which R finds in $NVIM as from its terminal).
library(tessel)
source("tests/testthat/helper-child-r.R")
source("tests/testthat/helper-real-vim.R")
source("tests/testthat/helper-real-neovim.R")
skip <- function(message) stop(message, call. = FALSE)
test_path <- function(...) file.path("tests", "testthat", ...)

demo <- function() {
  kind <- Sys.getenv("TESSEL_DEMO_VIM", "json")
  instance <- paste0("demo-", Sys.getpid())
  display <- if (kind == "gui") private_display() else NA
  if (kind == "neovim") {
    vim <- real_neovim("debian", instance = instance)
    vim$name <- vim$address
    exchange <- vim$exchange
    env <- c(MARVOLT_TMPDIR = exchange, VIMINSTANCEID = instance, NVIM = vim$address)
  } else {
    exchange <- exchange_dir()
    vim <- real_vim(kind, exchange, instance = instance, display = display)
    env <- c(MARVOLT_TMPDIR = exchange, VIMINSTANCEID = instance,
             VIMEDITOR_SVRNM = vim$name, XDG_RUNTIME_DIR = vim$runtime,
             DISPLAY = if (is.na(display)) "" else display)
  }
  cat(sprintf("Vim server %s (%s) at %s\n", vim$name, kind, vim$address))

  r <- processx::process$new(file.path(R.home("bin"), "R"),
                             c("--interactive", "--no-readline", "--vanilla", "-q"),
                             stdin = "|", stdout = "|", stderr = "|",
                             env = c("current", env), cleanup = TRUE)
  on.exit(r$kill(), add = TRUE)
  r$write_input("library(tessel)\n")
  port <- NA_integer_
  deadline <- Sys.time() + 20
  while (is.na(port) && Sys.time() < deadline) port <- tessel_find(instance, timeout = 0.5)
  if (is.na(port)) stop("the R started for the demo did not answer")
  cat(sprintf("R with tessel on UDP port %d; code 7: \"%s\"\n\n", port,
              trimws(tessel_send(port, 7, vim$name))))

  seen <- 0L
  for (command in c("x <- 1", "df <- data.frame(a = 1:3, b = letters[1:3])",
                    "library(tools)")) {
    r$write_input(paste0(command, "\n"))
    Sys.sleep(1)
    log <- vim$log()
    cat(sprintf("R> %s\n   Vim received: %s\n", command,
                paste(log[seq_along(log) > seen & !startsWith(log, "ready")],
                      collapse = ", ")))
    seen <- length(log)
  }
  for (file in c("globenv_", "liblist_")) {
    cat(sprintf("\nThe tree Vim read from %s%s:\n", file, instance))
    cat(vim$seen(paste0(file, instance)))
  }
  r$write_input("quit(save = 'no')\n")
  r$wait(5000)
  cat("\nDemo done.\n")
}
demo()
