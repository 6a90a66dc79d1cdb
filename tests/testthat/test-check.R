# tessel_check() in a real child R, in the set-ups where users meet trouble:
# each line's mark, what it says and what it tells to do; the whole check
# within a second, and the Object Browser's attachment as it was.

# Runs tessel_check() in `child`: its lines by item, how long it took, and
# browser_open read just before and just after it in the same command.
run_check <- function(child) {
  out <- tempfile("check")
  child$run(paste0(
    "check_open <- c(tessel:::tessel_state()$browser_open, {",
    "check_took <- system.time(writeLines(capture.output(tessel_check()), '", out, "'))",
    "[['elapsed']]; tessel:::tessel_state()$browser_open})"))
  lines <- readLines(out, encoding = "UTF-8")
  unlink(out)
  list(lines = lines, took = as.numeric(child$show("check_took")),
       open = as.integer(strsplit(child$show("check_open"), " ")[[1]]))
}

# The line of `item`, split into its mark, detail and hint.
check_line <- function(lines, item) {
  pattern <- sprintf("^(\u2713|\u2717|ok  |FAIL) %s: (.*?)( -- (.*))?$", item)
  line <- grep(pattern, lines, value = TRUE, perl = TRUE)
  if (length(line) != 1) return(NULL)
  parts <- regmatches(line, regexec(pattern, line, perl = TRUE))[[1]]
  list(mark = parts[2], detail = parts[3], hint = parts[5])
}

marks <- list(utf8 = c(pass = "\u2713", fail = "\u2717"), ascii = c(pass = "ok  ", fail = "FAIL"))

# A child R with its editor and Object Browser at `server` (code 7), and
# one command after, which sends the Object Browser its first notification.
linked_child <- function(exchange, server, runtime, env) {
  child <- child_r(exchange, editor = server,
                   env = c(LANG = "C.UTF-8", XDG_RUNTIME_DIR = runtime, DISPLAY = NA),
                   cleanup_env = env)
  tessel_send(child$port(), 7, server)
  child$run("invisible(NULL)")
  child
}

answering_vim <- function(env) {
  exchange <- exchange_dir(env)
  vim <- real_vim("json", exchange, env = env)
  list(vim = vim, child = linked_child(exchange, vim$name, vim$runtime, env))
}

# Each set-up: how to make it (a list with the child), the locale's marks,
# and per item whether it passes, a pattern of its detail and of its hint.
setups <- list(
  "no MARVOLT_TMPDIR" = list(
    marks = "ascii",
    make = function(env) list(child = child_r(NULL, editor = "GVIM",
                                              env = c(LANG = "C"), cleanup_env = env)),
    items = list(
      MARVOLT_TMPDIR = list(FALSE, "^not set: tessel starts nothing$", "Marvolt plug-in"),
      VIMEDITOR_SVRNM = list(TRUE, "^GVIM$", ""),
      `exchange directory` = list(FALSE, "MARVOLT_TMPDIR is not set", "see MARVOLT_TMPDIR"),
      listener = list(FALSE, "MARVOLT_TMPDIR was not set at attach", "set it, then detach"),
      `editor's server` = list(FALSE, "^none named$", "see listener"),
      `sender check` = list(FALSE, "no listener", "see listener"),
      `session key` = list(TRUE, "^not in use: tessel is not running$", ""))),
  "a directory others can write" = list(
    marks = "utf8",
    make = function(env) {
      exchange <- exchange_dir(env)
      Sys.chmod(exchange, "0777", use_umask = FALSE)
      list(child = child_r(exchange, env = c(LANG = "C.UTF-8"), cleanup_env = env))
    },
    items = list(
      `exchange directory` = list(FALSE, "mode 0777, .* free: another user may plant names there",
                                  "^chmod go-w "),
      files = list(TRUE, "^tessel_running, .*, all 0600$", ""),
      listener = list(TRUE, "^port [0-9]+, instance id 'test-instance-[0-9]+'$", ""),
      `Object Browser's server` = list(TRUE, "none named yet", ""),
      `session key` = list(TRUE, "^tessel_key_test-instance-[0-9]+: offered: ", ""),
      R = list(TRUE, sprintf("^R %s\\.%s, tessel %s built against R ", R.version$major,
                             R.version$minor, tessel_version), ""))),
  "the key required" = list(
    marks = "utf8",
    make = function(env) list(child = child_r(exchange_dir(env), env = c(LANG = "C.UTF-8"),
                                              options = list(tessel.requirekey = TRUE),
                                              cleanup_env = env)),
    items = list(
      listener = list(TRUE, "^port [0-9]+, instance id 'test-instance-[0-9]+'$", ""),
      `session key` = list(TRUE, "^tessel_key_test-instance-[0-9]+: required: only datagrams with the key", ""))),
  "a Vim that answers" = list(
    marks = "utf8",
    make = answering_vim,
    items = list(
      `editor's server` = list(TRUE, "', Vim socket \\(JSON\\) at /.*: answered 1 in [0-9.]+ ms$", ""),
      `Object Browser's server` = list(TRUE, "Vim socket \\(JSON\\) at .*: answered 1 in", ""))),
  "a stopped Vim" = list(
    marks = "utf8",
    make = function(env) {
      session <- answering_vim(env)
      session$vim$pause()
      session
    },
    items = list(
      `editor's server` = list(FALSE, "Vim socket \\(JSON\\) at .*: (no answer in [0-9.]+ ms|takes nothing now)$",
                               "busy .* or stopped .*resume it"),
      `Object Browser's server` = list(FALSE, "(no answer in [0-9.]+ ms|takes nothing now)$",
                                       "busy .* or stopped .*resume it"))),
  "a name nobody serves" = list(
    marks = "utf8",
    make = function(env) {
      runtime <- tempfile("run")
      dir.create(file.path(runtime, "vim"), recursive = TRUE)
      withr_defer(function() unlink(runtime, recursive = TRUE), env)
      list(child = linked_child(exchange_dir(env), "TESSELNOBODY", runtime, env))
    },
    items = list(
      `editor's server` = list(FALSE, "^'TESSELNOBODY', no socket at .*/vim/TESSELNOBODY: cannot be reached$",
                               "v:servername"),
      `Object Browser's server` = list(FALSE, "cannot be reached$", "v:servername"))))

for (setup_name in names(setups)) {
  test_that(paste("tessel_check() with", setup_name), {
    setup <- setups[[setup_name]]
    session <- setup$make(environment())
    check <- run_check(session$child)
    expect_lt(check$took, 1)
    expect_identical(check$open[1], check$open[2])
    expect_length(check$lines, 12)
    shown <- marks[[setup$marks]]
    for (item in names(setup$items)) {
      want <- setup$items[[item]]
      line <- check_line(check$lines, item)
      info <- paste(setup_name, item, paste(check$lines, collapse = "\n"), sep = "\n")
      expect_false(is.null(line), info = info)
      if (is.null(line)) next
      expect_identical(line$mark, shown[[if (want[[1]]) "pass" else "fail"]], info = info)
      expect_match(line$detail, want[[2]], info = info)
      if (nzchar(want[[3]])) expect_match(line$hint, want[[3]], info = info)
      else expect_identical(line$hint, "", info = info)
    }
  })
}
