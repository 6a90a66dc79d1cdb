# tessel_check(): the link's health for users, one line per item. It reads
# the environment, the exchange directory and tessel:::tessel_state(), and
# sends each server one harmless request within its own cap; it changes no
# state of the link.

# How long each request of the check may take, in seconds.
check_cap <- 0.2
# Less free space than this in the exchange directory fails.
check_min_free_bytes <- 10 * 1024^2

check_item <- function(item, ok, detail, hint = "") {
  data.frame(item = item, ok = ok, detail = detail, hint = if (ok) "" else hint,
             stringsAsFactors = FALSE)
}

check_marks <- function() {
  if (isTRUE(l10n_info()[["UTF-8"]])) c(pass = "\u2713", fail = "\u2717")
  else c(pass = "ok  ", fail = "FAIL")
}

check_lines <- function(items) {
  marks <- check_marks()
  lines <- sprintf("%s %s: %s", ifelse(items$ok, marks[["pass"]], marks[["fail"]]),
                   items$item, items$detail)
  ifelse(nzchar(items$hint), paste(lines, "--", items$hint), lines)
}

format_bytes <- function(bytes) {
  units <- c("bytes", "KB", "MB", "GB", "TB")
  power <- max(0, min(length(units) - 1, floor(log(max(bytes, 1), 1024))))
  if (power == 0) sprintf("%.0f bytes", bytes)
  else sprintf("%.1f %s", bytes / 1024^power, units[power + 1])
}

on_windows <- function() .Platform$OS.type == "windows"

reattach <- "detach(\"package:tessel\"); library(tessel)"

tessel_version_text <- function() utils::packageDescription("tessel")$Version

check_environment <- function() {
  env <- Sys.getenv(c("MARVOLT_TMPDIR", "VIMINSTANCEID", "VIMEDITOR_SVRNM", "NVIM"))
  from_vim <- "start R from Vim with the Marvolt plug-in, which sets it"
  nvim <- env[["NVIM"]]
  rbind(
    if (nzchar(env[["MARVOLT_TMPDIR"]])) check_item("MARVOLT_TMPDIR", TRUE, env[["MARVOLT_TMPDIR"]])
    else check_item("MARVOLT_TMPDIR", FALSE, "not set: tessel starts nothing",
                    paste0(from_vim, ", or set it to a directory of yours and attach tessel again")),
    if (nzchar(env[["VIMINSTANCEID"]])) check_item("VIMINSTANCEID", TRUE, env[["VIMINSTANCEID"]])
    else check_item("VIMINSTANCEID", FALSE,
                    "not set: the file names and the version reply lack Vim's instance id",
                    from_vim),
    if (nzchar(env[["VIMEDITOR_SVRNM"]])) check_item("VIMEDITOR_SVRNM", TRUE, env[["VIMEDITOR_SVRNM"]])
    else if (nzchar(nvim)) check_item("VIMEDITOR_SVRNM", TRUE, "not set: the editor is $NVIM")
    else check_item("VIMEDITOR_SVRNM", FALSE,
                    "not set: the editor is not told when the packages change",
                    paste("start Vim as a server (vim --servername VIM) and R from it,",
                          "or set it to the editor's v:servername and attach tessel again")),
    check_item("NVIM", TRUE,
               if (!nzchar(nvim)) "not set (Neovim sets it for an R in its terminal)"
               else if (nzchar(env[["VIMEDITOR_SVRNM"]])) paste(nvim, "(not used: VIMEDITOR_SVRNM names the editor)")
               else paste(nvim, "(the editor's server)")))
}

check_directory <- function(dir) {
  item <- "exchange directory"
  if (!nzchar(dir))
    return(check_item(item, FALSE, "none: MARVOLT_TMPDIR is not set", "see MARVOLT_TMPDIR"))
  if (!file.exists(dir))
    return(check_item(item, FALSE, sprintf("'%s' does not exist", dir),
                      "create it (mode 0700), or start R from Vim again"))
  facts <- .Call(C_tessel_check_directory, dir)
  if (nzchar(facts$fault))
    return(check_item(item, FALSE, sprintf("'%s' %s", dir, facts$fault),
                      paste("set MARVOLT_TMPDIR to a directory of your own, then", reattach)))
  info <- file.info(dir, extra_cols = TRUE)
  owner <- if (on_windows()) "" else sprintf("owner %s, mode 0%s, ", info$uname, format(info$mode))
  free <- if (is.na(facts$free_bytes)) "free space not known here"
          else paste(format_bytes(facts$free_bytes), "free")
  detail <- sprintf("'%s': %s%s", dir, owner, free)
  if (!facts$private)
    return(check_item(item, FALSE, paste0(detail, ": another user may plant names there"),
                      sprintf("chmod go-w '%s' and make it your own, or let Marvolt make a new one", dir)))
  if (!is.na(facts$free_bytes) && facts$free_bytes < check_min_free_bytes)
    return(check_item(item, FALSE, detail,
                      "free space on that file system: the trees and completion lists are written there"))
  check_item(item, TRUE, detail)
}

# The files that tessel writes in the exchange directory, as they are now.
check_files <- function(dir, state) {
  item <- "files"
  if (!nzchar(dir) || !dir.exists(dir))
    return(check_item(item, FALSE, "none: no exchange directory", "see exchange directory"))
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
      return(check_item(item, FALSE,
        sprintf("%s: %s is not yours alone (mode 0%s)", shown, basename(open[1]),
                format(info[open[1], "mode"])),
        "tessel writes its files 0600: remove that file and attach tessel again"))
    shown <- paste0(shown, if (length(named) + length(lists) > 0) ", all 0600" else "")
  }
  if (state$running == 1L) {
    if (!"tessel_running" %in% named)
      return(check_item(item, FALSE, paste0(shown, ": tessel_running is missing"),
                        paste("something removed it:", reattach)))
    marker <- readLines(file.path(dir, "tessel_running"), warn = FALSE)
    if (!identical(marker[-1], c(tessel_version_text(), id)))
      return(check_item(item, FALSE,
        sprintf("%s: tessel_running names instance '%s', version %s", shown,
                paste(marker[3], collapse = ""), paste(marker[2], collapse = "")),
        "another R writes in this directory too: give each R its own"))
  }
  check_item(item, TRUE, shown)
}

check_listener <- function(state) {
  item <- "listener"
  why <- switch(state$phase,
    without_exchange = c("not listening: MARVOLT_TMPDIR was not set at attach",
                         paste("set it, then", reattach)),
    exchange_refused = c("not listening: the exchange directory was refused at attach",
                         "see exchange directory"),
    bind_failed = c("not listening: every port from 9999 to 10100 was taken",
                    paste("end the Rs you no longer use, then", reattach)),
    listener_failed = c("not listening: the listener could not start", "see the error printed at attach"),
    not_started = , stopped = , starting = c(sprintf("not listening: tessel is %s", sub("_", " ", state$phase)),
                                             "library(tessel) starts it"),
    NULL)
  if (!is.null(why)) return(check_item(item, FALSE, why[1], why[2]))
  detail <- sprintf("port %d, instance id '%s'", state$port, state$instance_id)
  reply <- tryCatch(tessel_send(state$port, 2, timeout = check_cap, dir = state$tmpdir),
                    error = function(e) NA)
  if (is.na(reply) || !endsWith(reply, paste0(" tessel ", state$instance_id)))
    return(check_item(item, FALSE,
      sprintf("%s: no version reply within %g s", detail, check_cap),
      paste("another program may hold the port:", reattach)))
  if (state$phase == "marker_failed")
    return(check_item(item, FALSE, paste0(detail, ": tessel_running could not be written"),
                      "see exchange directory"))
  check_item(item, TRUE, paste0(detail, if (state$busy == 1L) "; R counts as busy (code 9)" else ""))
}

# What one request to a server came to, as an item.
check_server_item <- function(item, name, probe) {
  label <- sprintf("'%s'", name)
  if (!probe$transport_ready)
    return(check_item(item, FALSE, paste(label, "not checked: tessel is not running"),
                      "see listener"))
  where <- paste0(label, ", ", probe$route)
  ms <- sprintf("%.1f ms", probe$seconds * 1000)
  switch(probe$delivery,
    answered = check_item(item, TRUE, sprintf("%s: answered %s in %s", where, probe$text, ms)),
    error_answer = check_item(item, FALSE, sprintf("%s: answered with an error: %s", where, probe$text),
                              "is it a Vim with +clientserver, or a Neovim?"),
    unanswered = check_item(item, FALSE, sprintf("%s: no answer in %s", where, ms),
                            "Vim is busy (a running command, a prompt) or stopped (Ctrl-Z): let it finish or resume it"),
    busy = check_item(item, FALSE, sprintf("%s: takes nothing now", where),
                      "Vim or its display is busy or stopped (Ctrl-Z): let it finish or resume it"),
    check_item(item, FALSE,
      if (probe$another_user) paste0(where, ": belongs to another user; nothing was sent")
      else paste0(where, ": cannot be reached"),
      if (probe$another_user) "name a Vim server of your own"
      else "compare the name with v:servername in Vim; that Vim must run, with +clientserver"))
}

check_servers <- function(state) {
  probes <- list()
  probe <- function(name) {
    if (is.null(probes[[name]]))
      probes[[name]] <<- .Call(C_tessel_check_server, name, check_cap)
    probes[[name]]
  }
  editor <- state$editor_server
  browser <- state$browser_server
  rbind(
    if (nzchar(editor)) check_server_item("editor's server", editor, probe(editor))
    else check_item("editor's server", FALSE, "none named",
                    if (state$remote_ready == 1L) "see VIMEDITOR_SVRNM" else "see listener"),
    if (!nzchar(browser))
      check_item("Object Browser's server", TRUE, "none named yet (Vim names it when it opens the Object Browser)")
    else {
      found <- check_server_item("Object Browser's server", browser, probe(browser))
      if (found$ok && state$browser_open != 1L)
        check_item("Object Browser's server", FALSE,
                   paste0(found$detail, "; the Object Browser is detached (a notification failed)"),
                   "close the Object Browser in Vim and open it again")
      else found
    })
}

check_sender <- function(state) {
  item <- "sender check"
  check <- state$sender_check
  if (!nzchar(check))
    return(check_item(item, FALSE, "not checked: no listener", "see listener"))
  if (startsWith(check, "off: option"))
    return(check_item(item, FALSE, "off (option tessel.checksender): every user's datagrams are served",
                      paste("options(tessel.checksender = TRUE);", reattach)))
  if (startsWith(check, "off"))
    return(check_item(item, FALSE, paste0(check, ": every user's datagrams are served"),
                      "this system cannot name a datagram's sender; see \"Who can send commands\" in tessel's README"))
  if (state$sender_quarantine_ms > 0)
    return(check_item(item, FALSE,
      sprintf("on; another user sent a datagram: new sockets are refused for another %.1f s",
              state$sender_quarantine_ms / 1000),
      "see who else runs tessel or sends to its port on this machine"))
  check_item(item, TRUE, "on: only datagrams of your own user are served")
}

check_key <- function(state) {
  item <- "session key"
  if (state$phase != "running")
    return(check_item(item, TRUE, "not in use: tessel is not running"))
  required <- state$key_required == 1L
  if (!nzchar(state$key_file))
    return(check_item(item, !required, paste0("none was written",
      if (required) ": nothing is served (option tessel.requirekey)" else ""),
      paste("see the line printed at attach;", reattach)))
  keys <- tessel_keys(state$tmpdir)
  if (!state$port %in% keys$port)
    return(check_item(item, FALSE,
      sprintf("%s no longer names port %d, or is not yours alone", basename(state$key_file), state$port),
      paste("something changed it:", reattach)))
  check_item(item, TRUE, sprintf("%s: %s", basename(state$key_file),
    if (required) "required: only datagrams with the key are served (option tessel.requirekey)"
    else "offered: datagrams with the key are served whatever their address, others as before"))
}

check_r <- function(state) {
  running <- paste(R.version$major, R.version$minor, sep = ".")
  detail <- sprintf("R %s, tessel %s built against R %s: %s", running,
                    tessel_version_text(), state$r_built, state$r_entry_points)
  same <- identical(sub("\\.[^.]*$", "", running), sub("\\.[^.]*$", "", state$r_built))
  check_item("R", same, detail, "install tessel again with this R")
}

tessel_check <- function() {
  state <- tessel_state()
  # Where tessel writes: the directory read at attach, else the variable now.
  dir <- if (nzchar(state$tmpdir)) state$tmpdir else Sys.getenv("MARVOLT_TMPDIR")
  items <- rbind(check_environment(), check_directory(dir), check_files(dir, state),
                 check_listener(state), check_servers(state), check_sender(state),
                 check_key(state), check_r(state))
  cat(paste0(check_lines(items), "\n"), sep = "")
  invisible(items)
}
