# tessel_check() in a real child R, in the set-ups where users meet trouble:
# each item's level, section, what it says and what it advises; every line
# within 80 columns, the whole check within a second, and the Object
# Browser's attachment as it was.

# Runs tessel_check() in `child`: its printed lines, the items it returned,
# how long it took, and browser_open read just before and just after it.
run_check <- function(child) {
  out <- tempfile("check")
  items <- tempfile("items")
  child$run(paste0(
    "check_open <- c(tessel:::tessel_state()$browser_open, {",
    "check_took <- system.time(writeLines(capture.output(check_items <- tessel_check()), '", out, "'))",
    "[['elapsed']]; tessel:::tessel_state()$browser_open}); saveRDS(check_items, '", items, "')"))
  check <- list(lines = readLines(out, encoding = "UTF-8"), items = readRDS(items),
                took = as.numeric(child$show("check_took")),
                open = as.integer(strsplit(child$show("check_open"), " ")[[1]]))
  unlink(c(out, items))
  check
}

# A child R with its editor and Object Browser at `server` (code 7), and
# one command after, which sends the Object Browser its first notification.
linked_child <- function(exchange, server, runtime, env, display = NA) {
  child <- child_r(exchange, editor = server,
                   env = c(XDG_RUNTIME_DIR = runtime, DISPLAY = display),
                   cleanup_env = env)
  tessel_send(child$port(), 7, server)
  child$run("invisible(NULL)")
  child
}

# A child R whose editor is named `name`, which nothing serves.
unserved_child <- function(env, display = NA, name = "TESSELNOBODY") {
  runtime <- tempfile("run")
  dir.create(file.path(runtime, "vim"), recursive = TRUE)
  withr_defer(function() unlink(runtime, recursive = TRUE), env)
  list(child = linked_child(exchange_dir(env), name, runtime, env, display))
}

# A Vim of `kind` linked with a child R; `display` for an X11 Vim.
vim_linked <- function(kind, env, display = NA) {
  exchange <- exchange_dir(env)
  vim <- real_vim(kind, exchange, display = display, env = env)
  list(vim = vim, child = linked_child(exchange, vim$name, vim$runtime, env, display))
}

# The peer stopped, and one command after, which leaves a notification
# unanswered: a notification would now give that server a shortened wait.
stopped <- function(session, stop) {
  stop()
  session$child$run("stopped_after <- 1")
  session
}

# The wait the check gave a server, in ms, from "no answer in N ms" or
# "took nothing in N ms".
waited_ms <- function(detail) as.numeric(sub(".* in ([0-9.]+) ms$", "\\1", detail))

# Each set-up: how to make it (a list with the child), and per item its
# section, level, a pattern of its detail and of its advice ("" for none).
# An item whose level is NA is not checked (INFO, "not checked: ...").
setups <- list(
  "no editor variables" = list(
    make = function(env) list(child = child_r(NULL, env = c(VIMINSTANCEID = NA),
                                              cleanup_env = env)),
    items = list(
      `editor variables` = list("environment", "ERROR",
        "^MARVOLT_TMPDIR, VIMINSTANCEID and VIMEDITOR_SVRNM are not set: this R was not started from the editor",
        "Marvolt plug-in.*\\(see \\?tessel\\)$"),
      directory = list("exchange directory", NA, "MARVOLT_TMPDIR is not set$", ""),
      files = list("exchange directory", NA, "MARVOLT_TMPDIR is not set$", ""),
      listener = list("listener", NA, "MARVOLT_TMPDIR is not set$", ""),
      `X11 display` = list("editor", NA, "MARVOLT_TMPDIR is not set$", ""),
      `editor's server` = list("editor", NA, "MARVOLT_TMPDIR is not set$", ""),
      `Object Browser's server` = list("Object Browser", NA, "MARVOLT_TMPDIR", ""),
      attachment = list("Object Browser", NA, "MARVOLT_TMPDIR", ""),
      `sender check` = list("sender check", NA, "MARVOLT_TMPDIR", ""),
      `session key` = list("sender check", NA, "MARVOLT_TMPDIR", ""),
      R = list("R", "OK", sprintf("^R %s\\.%s runs tessel %s, built for R [0-9.]+: the same R API$",
                                  R.version$major, R.version$minor, tessel_version), ""))),
  "a directory others can write" = list(
    make = function(env) {
      exchange <- exchange_dir(env)
      Sys.chmod(exchange, "0777", use_umask = FALSE)
      list(child = child_r(exchange, cleanup_env = env))
    },
    items = list(
      MARVOLT_TMPDIR = list("environment", "OK", "exchange", ""),
      VIMEDITOR_SVRNM = list("environment", "WARN", "^not set, nor NVIM", "--servername"),
      NVIM = list("environment", "INFO", "^not set", ""),
      directory = list("exchange directory", "WARN",
                       "mode 0777, .* free; others can write there and plant names$", "^chmod go-w "),
      files = list("exchange directory", "OK", "^tessel_running, .*, all 0600$", ""),
      listener = list("listener", "OK", "^port [0-9]+, instance id 'test-instance-[0-9]+'$", ""),
      `editor's server` = list("editor", NA, "see VIMEDITOR_SVRNM above", ""),
      `Object Browser's server` = list("Object Browser", "INFO", "none named yet", ""),
      `sender check` = list("sender check", "OK", "^on: only datagrams of your own user", ""),
      `session key` = list("sender check", "INFO", "^tessel_key_test-instance-[0-9]+: offered: ", ""))),
  "the key required" = list(
    make = function(env) list(child = child_r(exchange_dir(env), options = list(tessel.requirekey = TRUE),
                                              cleanup_env = env)),
    items = list(
      listener = list("listener", "OK", "^port [0-9]+, instance id 'test-instance-[0-9]+'$", ""),
      `session key` = list("sender check", "OK",
                           "^tessel_key_test-instance-[0-9]+: required: only datagrams with the key", ""))),
  "DISPLAY unset" = list(
    make = function(env) unserved_child(env),
    items = list(
      `X11 display` = list("editor", "INFO", "^DISPLAY is not set: no X11 Vim can be reached$", ""),
      `editor's server` = list("editor", "ERROR",
        "^'TESSELNOBODY': not on X11 \\(DISPLAY is not set\\), no socket at .*/vim/TESSELNOBODY$",
        "start R from it so that R has its DISPLAY"),
      `Object Browser's server` = list("Object Browser", NA, "the editor's server", ""),
      `notification failure` = list("Object Browser", "WARN", "^Vim server 'TESSELNOBODY' cannot be reached", "."),
      attachment = list("Object Browser", "WARN", "^detached", "open it again"))),
  "DISPLAY wrong" = list(
    make = function(env) unserved_child(env, display = ":64999"),
    items = list(
      `X11 display` = list("editor", "WARN", "^DISPLAY ':64999' does not open", "set DISPLAY"),
      `editor's server` = list("editor", "ERROR",
        "^'TESSELNOBODY': not on X11 \\(DISPLAY ':64999' does not open\\), no socket at",
        "^see X11 display above$"))),
  "a name not registered on the display" = list(
    make = function(env) {
      display <- private_display(env)
      real_vim("gui", exchange_dir(env), display = display, env = env)
      unserved_child(env, display = display)
    },
    items = list(
      `X11 display` = list("editor", "OK", "^':[0-9]+' answers; Vims registered there: TESSELGUI", ""),
      `editor's server` = list("editor", "ERROR",
        "^'TESSELNOBODY': no X11 Vim of that name on ':[0-9]+', no socket at",
        "compare the name with v:servername"))),
  "a Vim that answers" = list(
    make = function(env) vim_linked("json", env),
    items = list(
      `editor's server` = list("editor", "OK", "', Vim socket \\(JSON\\) at /.*: answered 1 in [0-9.]+ ms$", ""),
      `Object Browser's server` = list("Object Browser", "OK", "Vim socket \\(JSON\\) at .*: answered 1 in", ""),
      `notification failure` = list("Object Browser", "OK", "^none since", ""),
      attachment = list("Object Browser", "OK", "^attached", ""))),
  "a stopped X11 Vim" = list(
    make = function(env) {
      session <- vim_linked("gui", env, private_display(env))
      stopped(session, session$vim$pause)
    },
    items = list(
      `X11 display` = list("editor", "OK", "answers; Vims registered there: TESSELGUI", ""),
      `editor's server` = list("editor", "WARN", "^'TESSELGUI[0-9]+', X11 Vim 'TESSELGUI[0-9]+' on display :[0-9]+: no answer in [0-9.]+ ms$",
                               "^Vim is busy .* or stopped .*resume it$"),
      `Object Browser's server` = list("Object Browser", NA, "the editor's server", "")),
    waited = "editor's server"),
  "a stopped Neovim" = list(
    make = function(env) {
      nvim <- real_neovim("current", env = env)
      session <- list(child = neovim_child(nvim, cleanup_env = env))
      stopped(session, function() tools::pskill(nvim$pid, tools::SIGSTOP))
      withr_defer(function() tools::pskill(nvim$pid, tools::SIGCONT), env)
      session
    },
    items = list(
      `editor's server` = list("editor", "WARN", "', Neovim socket at .*: no answer in [0-9.]+ ms$",
                               "^Neovim is busy .* or stopped .*resume it$")),
    waited = "editor's server"),
  "a Neovim gone, its socket left" = list(
    make = function(env) {
      nvim <- real_neovim("current", env = env)
      child <- neovim_child(nvim, cleanup_env = env)
      nvim$kill()
      deadline <- Sys.time() + 5
      while (tools::pskill(nvim$pid, 0L) && Sys.time() < deadline) Sys.sleep(0.02)
      if (!file.exists(nvim$address)) skip("Neovim removed its socket when killed")
      list(child = child)
    },
    items = list(
      `editor's server` = list("editor", "ERROR",
        "', socket file at .*nvim\\.sock: nothing listens there; the Neovim that made it is gone$",
        "^start Neovim again, and R from it$"))))

for (setup_name in names(setups)) {
  test_that(paste("tessel_check() with", setup_name), {
    setup <- setups[[setup_name]]
    session <- setup$make(environment())
    check <- run_check(session$child)
    expect_lt(check$took, 1)
    expect_identical(check$open[1], check$open[2])
    report <- paste(check$lines, collapse = "\n")
    expect_true(all(nchar(check$lines, type = "width") <= 80), info = report)
    expect_match(check$lines[length(check$lines)],
                 "^summary: [0-9]+ OK, [0-9]+ WARN, [0-9]+ ERROR, [0-9]+ INFO, [0-9]+ not checked$")
    items <- check$items
    for (item in names(setup$items)) {
      want <- setup$items[[item]]
      row <- items[items$item == item, ]
      info <- paste(setup_name, item, report, sep = "\n")
      expect_identical(nrow(row), 1L, info = info)
      if (nrow(row) != 1) next
      expect_identical(row$section, want[[1]], info = info)
      expect_identical(row$level, if (is.na(want[[2]])) "INFO" else want[[2]], info = info)
      if (is.na(want[[2]])) expect_match(row$detail, "^not checked: ", info = info)
      expect_match(row$detail, want[[3]], info = info)
      if (nzchar(want[[4]])) expect_match(row$advice, want[[4]], info = info)
      else expect_identical(row$advice, "", info = info)
    }
    # A stopped server is given the whole wait, however slow it was before.
    if (!is.null(setup$waited))
      expect_gte(waited_ms(items$detail[items$item == setup$waited]), 95)
  })
}

test_that("long details and paths are wrapped within 80 columns, advice on its own line", {
  path <- paste0("/", strrep("d", 100), "/tmp/vim/", strrep("n", 30))
  lines <- tessel:::item_lines("ERROR", "editor's server", paste("'X', no socket at", path),
    "compare the name with v:servername in the editor, which must be running")
  expect_true(all(nchar(lines) <= 80))
  advice <- grep("^ {9}advice: compare the name", lines)
  expect_length(advice, 1)
  expect_match(lines[1], "^  ERROR  editor's server: 'X', no socket at /$")
  # The path, broken after its slashes and where a piece is longer than a line.
  expect_identical(paste(sub("^ {9}", "", lines[seq(2, advice - 1)]), collapse = ""),
                   sub("^/", "", path))
  expect_match(lines[advice + 1], "^ {17}running$")
})
