# A notification to each real Vim, as R pays for it after a command: the
# gate's call with the server's answer collected (Vim's UpdateOB reads the
# workspace tree, bench/ob-reader.vim), against spawning `vim --remote-expr`
# for the same request (what a plug-in could do instead), and against the
# budget of 1 ms. Then what a Vim that serves no client costs: the first
# notification waits for the answer, later ones barely.
source("bench/common.R")
source("tests/testthat/helper-child-r.R")
source("tests/testthat/helper-real-vim.R")
skip <- function(message) {
  cat("bench-vim-notify skipped:", message, "\n")
  quit(save = "no")
}
test_path <- function(...) file.path("tests", "testthat", ...)

run <- function() {
  exchange <- tempfile("bench-vim")
  dir.create(exchange)
  writeLines(c(".GlobalEnv | Libraries", "", "{#x\t"), file.path(exchange, "globenv_test-instance"))
  display <- private_display()
  peers <- list(
    list(label = "Vim 9.2.0995 (socket, JSON)", kind = "json"),
    list(label = "Vim 9.2.0511 (socket, binary)", kind = "binary"),
    list(label = "vim-gtk3 GUI (X11)", kind = "gui"))
  for (i in seq_along(peers)) {
    x11 <- peers[[i]]$kind == "gui"
    peers[[i]]$vim <- real_vim(peers[[i]]$kind, exchange, display = if (x11) display else NA,
                               script = "bench/ob-reader.vim")
    peers[[i]]$server <- if (x11) peers[[i]]$vim$name else peers[[i]]$vim$address
    peers[[i]]$program <- vim_peer_program(peers[[i]]$kind)
  }
  Sys.unsetenv("TESSEL_MSG_DIR")
  Sys.setenv(MARVOLT_TMPDIR = exchange, VIMINSTANCEID = "test-instance",
             DISPLAY = display)
  suppressPackageStartupMessages(library(tessel))
  removeTaskCallback("tessel")
  expression <- "UpdateOB('GlobalEnv')"
  for (peer in peers) {
    notify <- function() tessel:::vim_notify(expression, peer$server)
    notify()  # a socket server is probed once
    spawn <- function() system2(peer$program, c("--servername", peer$server,
                                                "--remote-expr", shQuote(expression)),
                                stdout = FALSE, stderr = FALSE)
    emit_pair(sprintf("notification, %s / vim --remote-expr", peer$label),
              side_by_side(notify, spawn, reps = 10, runs = 5), target = 0.1)
    each <- side_by_side(notify, function() NULL, reps = 300, runs = 5)
    emit(sprintf("notification, %s / 1 ms budget", peer$label), each$a, 0.001,
         each$a / 0.001, NA, NA, target = 1)
  }
  for (peer in peers) {
    peer$vim$pause()
    first <- seconds_per_call(function() tessel:::vim_notify(expression, peer$server), 1)
    later <- seconds_per_call(function() tessel:::vim_notify(expression, peer$server), 20)
    emit(sprintf("%s serving no client, first / later notifications", peer$label),
         first, later, first / later, NA, NA)
    peer$vim$resume()
  }
}
run()
