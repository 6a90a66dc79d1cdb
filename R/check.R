# tessel_check(): the link's health for users, as Neovim's :checkhealth
# shows a plug-in's. Items in sections, each with a level (OK, WARN, ERROR,
# INFO), what was found and, where something is to be done, advice. A cause
# is reported once: an item that depends on what already failed is shown as
# not checked. It reads the environment, the exchange directory and
# tessel:::tessel_state(), and sends each server one harmless request, every
# server with the same wait; it changes no state of the link.

# How long each request of the check may take, in seconds: the wait that
# every server gets for its answer (the socket, X11 and Neovim clients wait
# at most that long anyway, and window messages the whole cap).
check_cap <- 0.1
# Less free space than this in the exchange directory is a warning.
check_min_free_bytes <- 10 * 1024^2
# The report's lines, and where an item's text and its advice begin.
check_width <- 80L
check_text_column <- 9L
check_advice_column <- 17L
not_checked_prefix <- "not checked: "

check_item <- function(level, item, detail, advice = "") {
  data.frame(level = level, item = item, detail = detail, advice = advice,
             stringsAsFactors = FALSE)
}

# An item that was not checked, since what it depends on was found wanting.
not_checked <- function(item, why) check_item("INFO", item, paste0(not_checked_prefix, why))

on_windows <- function() .Platform$OS.type == "windows"

reattach <- "detach(\"package:tessel\"); library(tessel)"

# The version shown to the editor (src/core/version.h), not the package's.
tessel_version_text <- function() utils::packageDescription("tessel")[["Config/tessel/editorversion"]]

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB")
  power <- max(0, min(length(units) - 1, floor(log(max(bytes, 1), 1024))))
  if (power == 0) sprintf("%.0f bytes", bytes)
  else sprintf("%.1f %s", bytes / 1024^power, units[power + 1])
}

# "a", "a and b", "a, b and c".
word_list <- function(words) {
  if (length(words) < 2) return(paste(words, collapse = ""))
  paste(paste(words[-length(words)], collapse = ", "), "and", words[length(words)])
}

# ---- The report's lines ------------------------------------------------

# A word longer than a line (a long path) in pieces: after its slashes, and
# where a piece is still too long, every `width` characters.
break_word <- function(word, width) {
  pieces <- regmatches(word, gregexpr("[^/]*/|[^/]+$", word))[[1]]
  unlist(lapply(pieces, function(piece) {
    if (nchar(piece) <= width) return(piece)
    starts <- seq(1L, nchar(piece), by = width)
    substring(piece, starts, pmin(starts + width - 1L, nchar(piece)))
  }))
}

# `text` in lines of at most `width` characters, broken at spaces and, in a
# word longer than a line, as break_word() breaks it.
wrap_text <- function(text, width) {
  words <- strsplit(text, " ", fixed = TRUE)[[1]]
  pieces <- lapply(words, function(word)
    if (nchar(word) <= width) word else break_word(word, width))
  atoms <- unlist(pieces)
  # A piece of a broken word follows the one before it without a space.
  glued <- unlist(lapply(pieces, function(p) c(FALSE, rep(TRUE, length(p) - 1L))))
  lines <- character()
  line <- ""
  for (i in seq_along(atoms)) {
    joined <- if (!nzchar(line)) atoms[i]
              else paste0(line, if (glued[i]) "" else " ", atoms[i])
    if (nchar(joined) <= width || !nzchar(line)) line <- joined
    else {
      lines <- c(lines, line)
      line <- atoms[i]
    }
  }
  c(lines, line)
}

# `text` wrapped to end at the report's width, its first line after `first`
# and the others indented to `column`.
indented <- function(first, text, column) {
  body <- wrap_text(text, check_width - column)
  paste0(c(first, rep(strrep(" ", column), length(body) - 1L)), body)
}

# One item's lines: its level, what it is and what was found, and the advice
# on a line of its own.
item_lines <- function(level, item, detail, advice) {
  lines <- indented(formatC(paste0("  ", level), width = -check_text_column),
                    paste0(item, ": ", detail), check_text_column)
  if (!nzchar(advice)) return(lines)
  c(lines, indented(formatC(paste0(strrep(" ", check_text_column), "advice:"),
                            width = -check_advice_column),
                    advice, check_advice_column))
}

check_summary <- function(items) {
  skipped <- startsWith(items$detail, not_checked_prefix)
  counts <- vapply(c("OK", "WARN", "ERROR", "INFO"),
                   function(level) sum(items$level == level & !skipped), 0L)
  paste0("summary: ", paste(counts, names(counts), collapse = ", "),
         ", ", sum(skipped), " not checked")
}

check_lines <- function(items) {
  lines <- character()
  for (section in unique(items$section)) {
    rows <- items[items$section == section, ]
    lines <- c(lines, section, unlist(Map(item_lines, rows$level, rows$item,
                                          rows$detail, rows$advice)), "")
  }
  c(lines, check_summary(items))
}

# ---- environment -------------------------------------------------------

check_environment <- function() {
  env <- Sys.getenv(c("MARVOLT_TMPDIR", "VIMINSTANCEID", "VIMEDITOR_SVRNM", "NVIM"))
  shown <- lapply(names(env)[nzchar(env)], function(name) check_item("OK", name, env[[name]]))
  if (!nzchar(env[["MARVOLT_TMPDIR"]])) {
    # One cause: this R was not started by the editor's plug-in.
    missing <- setdiff(names(env)[!nzchar(env)], "NVIM")
    return(rbind(
      check_item("ERROR", "editor variables",
        sprintf("%s %s not set: this R was not started from the editor, and tessel starts nothing",
                word_list(missing), if (length(missing) == 1) "is" else "are"),
        paste("start R from Vim or Neovim with the Marvolt plug-in, which sets them,",
              "or set MARVOLT_TMPDIR to a directory of yours, then", reattach, "(see ?tessel)")),
      do.call(rbind, shown)))
  }
  from_editor <- "start R from the editor's plug-in, which sets it"
  nvim <- env[["NVIM"]]
  rbind(
    check_item("OK", "MARVOLT_TMPDIR", env[["MARVOLT_TMPDIR"]]),
    if (nzchar(env[["VIMINSTANCEID"]])) check_item("OK", "VIMINSTANCEID", env[["VIMINSTANCEID"]])
    else check_item("WARN", "VIMINSTANCEID",
                    "not set: the file names and the version reply lack the editor's instance id",
                    from_editor),
    if (nzchar(env[["VIMEDITOR_SVRNM"]])) check_item("OK", "VIMEDITOR_SVRNM", env[["VIMEDITOR_SVRNM"]])
    else if (nzchar(nvim)) check_item("OK", "VIMEDITOR_SVRNM", "not set: NVIM names the editor")
    else check_item("WARN", "VIMEDITOR_SVRNM",
                    "not set, nor NVIM: the editor is not told when the packages change",
                    paste("start Vim as a server (vim --servername VIM) and R from it, or set",
                          "VIMEDITOR_SVRNM to the editor's v:servername, then", reattach)),
    if (!nzchar(nvim))
      check_item("INFO", "NVIM", "not set (Neovim sets it for an R started in its terminal)")
    else if (nzchar(env[["VIMEDITOR_SVRNM"]]))
      check_item("INFO", "NVIM", paste(nvim, "(not used: VIMEDITOR_SVRNM names the editor)"))
    else check_item("OK", "NVIM", paste(nvim, "(the editor's server)")))
}

# ---- exchange directory ------------------------------------------------

check_directory <- function(dir) {
  item <- "directory"
  if (!nzchar(dir)) return(not_checked(item, "MARVOLT_TMPDIR is not set"))
  if (!file.exists(dir))
    return(check_item("ERROR", item, sprintf("'%s' does not exist", dir),
                      "create it (mode 0700), or start R from the editor again"))
  facts <- .Call(C_tessel_check_directory, dir)
  if (nzchar(facts$fault))
    return(check_item("ERROR", item, sprintf("'%s' %s: tessel does not start there", dir, facts$fault),
                      paste("set MARVOLT_TMPDIR to a directory of your own, then", reattach,
                            "(see ?tessel_check)")))
  info <- file.info(dir, extra_cols = TRUE)
  owner <- if (on_windows()) "" else sprintf("owner %s, mode 0%s, ", info$uname, format(info$mode))
  free <- if (is.na(facts$free_bytes)) "free space not known here"
          else paste(format_bytes(facts$free_bytes), "free")
  detail <- sprintf("'%s': %s%s", dir, owner, free)
  if (!facts$private)
    return(check_item("WARN", item, paste0(detail, "; others can write there and plant names"),
                      sprintf("chmod go-w '%s' and make it your own, or let the plug-in make a new one",
                              dir)))
  if (!is.na(facts$free_bytes) && facts$free_bytes < check_min_free_bytes)
    return(check_item("WARN", item, paste0(detail, ": little space"),
                      "free space there: the trees and completion lists are written there"))
  check_item("OK", item, detail)
}

# The files that tessel writes in the exchange directory, as they are now.
check_files <- function(dir, state) {
  item <- "files"
  if (!nzchar(dir)) return(not_checked(item, "MARVOLT_TMPDIR is not set"))
  if (!dir.exists(dir)) return(not_checked(item, "no exchange directory"))
  id <- state$instance_id
  named <- c("tessel_running", "eval_reply",
             paste0(c("globenv_", "liblist_", "libnames_", "tessel_key_"), id))
  named <- named[file.exists(file.path(dir, named))]
  lists <- list.files(dir, pattern = "^omnils_")
  info <- file.info(file.path(dir, c(named, lists)), extra_cols = TRUE)
  shown <- paste(c(named, if (length(lists) > 0)
                 sprintf("%d completion list%s", length(lists), if (length(lists) == 1) "" else "s")),
                 collapse = ", ")
  if (!nzchar(shown)) shown <- "none yet"
  if (!on_windows()) {
    user <- Sys.info()[["effective_user"]]
    open <- rownames(info)[which((as.integer(info$mode) %% 64L) != 0L | !(info$uname %in% user))]
    if (length(open) > 0)
      return(check_item("WARN", item,
        sprintf("%s: %s is not yours alone (mode 0%s)", shown, basename(open[1]),
                format(info[open[1], "mode"])),
        "tessel writes its files 0600: remove that file and attach tessel again"))
    shown <- paste0(shown, if (length(named) + length(lists) > 0) ", all 0600" else "")
  }
  if (state$running == 1L) {
    if (!"tessel_running" %in% named)
      return(check_item("ERROR", item, paste0(shown, ": tessel_running is missing"),
                        paste("something removed it:", reattach)))
    marker <- readLines(file.path(dir, "tessel_running"), warn = FALSE)
    if (!identical(marker[-1], c(tessel_version_text(), id)))
      return(check_item("ERROR", item,
        sprintf("%s: tessel_running names instance '%s', version %s", shown,
                paste(marker[3], collapse = ""), paste(marker[2], collapse = "")),
        "another R writes in this directory too: give each R its own"))
  }
  check_item("OK", item, shown)
}

# ---- listener ----------------------------------------------------------

# `reported`: the causes already reported above, by name ("variables",
# "directory"), which the listener's failure follows from.
check_listener <- function(state, reported) {
  item <- "listener"
  if (state$phase == "without_exchange" && "variables" %in% reported)
    return(not_checked(item, "MARVOLT_TMPDIR is not set"))
  if (state$phase == "exchange_refused" && "directory" %in% reported)
    return(not_checked(item, "the exchange directory was refused"))
  why <- switch(state$phase,
    without_exchange = c("not listening: MARVOLT_TMPDIR was not set when tessel was attached",
                         paste("set it, then", reattach)),
    exchange_refused = c("not listening: the exchange directory was refused when tessel was attached",
                         paste("make it your own alone, then", reattach)),
    bind_failed = c("not listening: every port from 9999 to 10100 was taken",
                    paste("end the Rs you no longer use, then", reattach)),
    listener_failed = c("not listening: the listener could not start",
                        "see the error printed when tessel was attached"),
    not_started = , stopped = , starting = c(sprintf("not listening: tessel is %s", sub("_", " ", state$phase)),
                                             "library(tessel) starts it"),
    NULL)
  if (!is.null(why)) return(check_item("ERROR", item, why[1], why[2]))
  detail <- sprintf("port %d, instance id '%s'", state$port, state$instance_id)
  reply <- tryCatch(tessel_send(state$port, 2, timeout = check_cap, dir = state$tmpdir),
                    error = function(e) NA)
  if (is.na(reply) || !endsWith(reply, paste0(" tessel ", state$instance_id)))
    return(check_item("ERROR", item,
      sprintf("%s: no version reply within %g s", detail, check_cap),
      paste("another program may hold the port:", reattach)))
  if (state$phase == "marker_failed")
    return(check_item("ERROR", item, paste0(detail, ": tessel_running could not be written"),
                      "see the exchange directory above"))
  check_item("OK", item, paste0(detail, if (state$busy == 1L) "; R counts as busy (code 9)" else ""))
}

# ---- editor and Object Browser -----------------------------------------

# What $DISPLAY comes to, as C_tessel_check_display tells it.
check_display <- function(display) {
  item <- "X11 display"
  name <- Sys.getenv("DISPLAY")
  switch(display$state,
    unset = check_item("INFO", item, "DISPLAY is not set: no X11 Vim can be reached"),
    unopened = check_item("WARN", item,
      sprintf("DISPLAY '%s' does not open: no X11 Vim can be reached", name),
      paste("set DISPLAY to your X11 Vim's display (echo $DISPLAY in its shell),",
            "or unset it when you use a socket Vim or Neovim")),
    no_answer = check_item("WARN", item,
      sprintf("'%s' takes the connection but does not answer within %g s", name, check_cap),
      "a stopped X server, or an ssh -X whose client sleeps: resume it, or unset DISPLAY"),
    answered = check_item("OK", item, sprintf("'%s' answers; %s", name,
      if (length(display$names) == 0) "no Vim is registered there"
      else paste("Vims registered there:", paste(display$names, collapse = ", ")))))
}

# The editor a server of this route and name is: Neovim or Vim.
editor_kind <- function(name, route) {
  if (startsWith(route, "Neovim") || identical(name, Sys.getenv("NVIM")) ||
      startsWith(basename(name), "nvim")) "Neovim" else "Vim"
}

# A name that reached no server: where it was looked for, X11 first.
unreached <- function(name, probe, display) {
  label <- sprintf("'%s'", name)
  if (probe$another_user)
    return(check_item("ERROR", "", paste0(label, ", ", probe$route,
                                          ": belongs to another user; nothing was sent"),
                      "name a server of your own"))
  if (probe$nobody_listens)
    return(check_item("ERROR", "", sprintf("%s, %s: nothing listens there; the %s that made it is gone",
                                           label, probe$route, editor_kind(name, probe$route)),
                      sprintf("start %s again, and R from it", editor_kind(name, probe$route))))
  # Vim looks a name up on X11 first; a path is a socket only.
  x11 <- if (grepl("^(/|\\./|\\.\\./)", name) || is.null(display)) ""
         else switch(display$state,
           unset = "not on X11 (DISPLAY is not set), ",
           unopened = sprintf("not on X11 (DISPLAY '%s' does not open), ", Sys.getenv("DISPLAY")),
           no_answer = sprintf("not on X11 ('%s' does not answer), ", Sys.getenv("DISPLAY")),
           answered = sprintf("no X11 Vim of that name on '%s', ", Sys.getenv("DISPLAY")),
           "")
  advice <- if (!is.null(display) && display$state %in% c("unopened", "no_answer"))
    "see X11 display above"
  else if (!is.null(display) && display$state == "unset" && nzchar(x11))
    "for an X11 Vim, start R from it so that R has its DISPLAY; else compare the name with v:servername"
  else "compare the name with v:servername in the editor, which must be running"
  detail <- if (nzchar(x11)) paste0(label, ": ", x11, probe$route)
            else paste0(label, ", ", probe$route, ": cannot be reached")
  check_item("ERROR", "", detail, advice)
}

# What one request to a server came to, as an item.
check_server_item <- function(item, name, probe, display) {
  where <- sprintf("'%s', %s", name, probe$route)
  ms <- sprintf("%.1f ms", probe$seconds * 1000)
  editor <- editor_kind(name, probe$route)
  stalled <- sprintf("%s is busy (a running command, a prompt) or stopped (Ctrl-Z): let it finish or resume it",
                     editor)
  found <- switch(probe$delivery,
    answered = check_item("OK", item, sprintf("%s: answered %s in %s", where, probe$text, ms)),
    error_answer = check_item("ERROR", item, sprintf("%s: answered with an error: %s", where, probe$text),
                              "compare the name with v:servername in the editor"),
    unanswered = check_item("WARN", item, sprintf("%s: no answer in %s", where, ms), stalled),
    busy = check_item("WARN", item, sprintf("%s: took nothing in %s", where, ms), stalled),
    unreached(name, probe, display))
  found$item <- item
  found
}

# The servers' probes, each name asked once.
server_prober <- function() {
  probes <- list()
  function(name) {
    if (is.null(probes[[name]]))
      probes[[name]] <<- .Call(C_tessel_check_server, name, check_cap)
    probes[[name]]
  }
}

# `blocked`: why nothing can be sent ("" when the listener runs).
check_editor <- function(state, blocked, display, probe) {
  editor <- state$editor_server
  rbind(
    if (on_windows()) NULL
    else if (nzchar(blocked)) not_checked("X11 display", blocked)
    else check_display(display),
    if (nzchar(blocked)) not_checked("editor's server", blocked)
    else if (!nzchar(editor)) not_checked("editor's server", "none named (see VIMEDITOR_SVRNM above)")
    else check_server_item("editor's server", editor, probe(editor), display))
}

check_browser <- function(state, blocked, display, probe, editor_level) {
  browser <- state$browser_server
  items <- c("Object Browser's server", "notification failure", "attachment")
  if (nzchar(blocked)) return(do.call(rbind, lapply(items, not_checked, blocked)))
  if (!nzchar(browser))
    return(rbind(
      check_item("INFO", items[1],
                 "none named yet (the editor names it by code 7 when it opens the Object Browser)"),
      do.call(rbind, lapply(items[-1], not_checked, "no Object Browser yet"))))
  same <- identical(browser, state$editor_server) && editor_level != "OK"
  rbind(
    if (same) not_checked(items[1], "the editor's server, see above")
    else check_server_item(items[1], browser, probe(browser), display),
    check_failure(state),
    if (state$browser_open == 1L) check_item("OK", items[3], "attached: it is told after every command")
    else check_item("WARN", items[3], "detached: it is told nothing more until it is opened again",
                    "close the Object Browser in the editor and open it again"))
}

# The last notification that failed since the Object Browser was opened,
# with the editor's answer, as the console told it.
check_failure <- function(state) {
  if (!nzchar(state$last_failure))
    return(check_item("OK", "notification failure", "none since the Object Browser was opened"))
  check_item("WARN", "notification failure", state$last_failure, state$last_failure_advice)
}

# ---- sender check and R ------------------------------------------------

check_sender <- function(state, blocked) {
  item <- "sender check"
  check <- state$sender_check
  if (nzchar(blocked) || !nzchar(check)) return(not_checked(item, if (nzchar(blocked)) blocked else "no listener"))
  if (startsWith(check, "off: option"))
    return(check_item("WARN", item, "off (option tessel.checksender): every user's datagrams are served",
                      paste("options(tessel.checksender = TRUE);", reattach, "(see ?tessel_send)")))
  if (startsWith(check, "off"))
    return(check_item("WARN", item, paste0(check, ": every user's datagrams are served"),
                      "this system cannot name a datagram's sender (see ?tessel_send, section Sender check)"))
  if (state$sender_quarantine_ms > 0)
    return(check_item("WARN", item,
      sprintf("on; another user sent a datagram: new sockets are held back for another %.1f s",
              state$sender_quarantine_ms / 1000),
      "see who else runs tessel or sends to its port on this machine (see ?tessel_send)"))
  check_item("OK", item, "on: only datagrams of your own user are served")
}

check_key <- function(state, blocked) {
  item <- "session key"
  if (nzchar(blocked) || state$phase != "running")
    return(not_checked(item, if (nzchar(blocked)) blocked else "tessel is not running"))
  required <- state$key_required == 1L
  if (!nzchar(state$key_file))
    return(check_item(if (required) "ERROR" else "WARN", item, paste0("none was written",
      if (required) ": nothing is served (option tessel.requirekey)" else ""),
      paste("see the warning given at attach;", reattach, "(see ?tessel_send)")))
  if (!state$port %in% tessel_keys(state$tmpdir)$port)
    return(check_item(if (required) "ERROR" else "WARN", item,
      sprintf("%s no longer names port %d, or is not yours alone", basename(state$key_file), state$port),
      paste("something changed it:", reattach)))
  if (required)
    check_item("OK", item, sprintf("%s: required: only datagrams with the key are served (option tessel.requirekey)",
                                   basename(state$key_file)))
  else
    check_item("INFO", item, sprintf("%s: offered: datagrams with the key are served whatever their address, others as before",
                                     basename(state$key_file)))
}

check_r <- function(state) {
  running <- paste(R.version$major, R.version$minor, sep = ".")
  same <- identical(sub("\\.[^.]*$", "", running), sub("\\.[^.]*$", "", state$r_built))
  detail <- sprintf("R %s runs tessel %s, built for R %s", running, tessel_version_text(), state$r_built)
  if (same) check_item("OK", "R", paste0(detail, ": the same R API"))
  else check_item("ERROR", "R", paste0(detail, ": R's API may differ"), "install tessel again with this R")
}

# ---- the whole -----------------------------------------------------------

in_section <- function(section, items) cbind(level = items$level, section = section,
                                              items[c("item", "detail", "advice")],
                                              stringsAsFactors = FALSE)

tessel_check <- function() {
  state <- tessel_state()
  # Where tessel writes: the directory read at attach, else the variable now.
  dir <- if (nzchar(state$tmpdir)) state$tmpdir else Sys.getenv("MARVOLT_TMPDIR")
  environment <- check_environment()
  directory <- rbind(check_directory(dir), check_files(dir, state))
  reported <- c(if (!nzchar(Sys.getenv("MARVOLT_TMPDIR"))) "variables",
                if (directory$level[1] == "ERROR") "directory")
  listener <- check_listener(state, reported)
  # Without the transport that the listener's start sets up, no server is
  # asked anything.
  blocked <- if (state$remote_ready == 1L) ""
             else if ("variables" %in% reported) "MARVOLT_TMPDIR is not set"
             else "tessel is not listening (see listener above)"
  display <- if (on_windows() || nzchar(blocked)) NULL
             else .Call(C_tessel_check_display, check_cap)
  probe <- server_prober()
  editor <- check_editor(state, blocked, display, probe)
  items <- rbind(
    in_section("environment", environment),
    in_section("exchange directory", directory),
    in_section("listener", listener),
    in_section("editor", editor),
    in_section("Object Browser",
               check_browser(state, blocked, display, probe, editor$level[nrow(editor)])),
    in_section("sender check", rbind(check_sender(state, blocked), check_key(state, blocked))),
    in_section("R", check_r(state)))
  rownames(items) <- NULL
  cat(paste0(check_lines(items), "\n"), sep = "")
  invisible(items)
}
