# Attaching the package starts the link with Vim; detaching stops it.

tessel_flag <- function(name, default) {
  value <- getOption(name, default)
  as.integer(isTRUE(as.logical(value)[1]))
}

tessel_verbosity <- function() {
  value <- suppressWarnings(as.integer(getOption("tessel.verbose", 0L))[1])
  if (is.na(value)) 0L else value
}

# A wait in seconds from an option: one number, 0 or more (Inf and anything
# above one day wait one day). Anything else gives the default, with a warning.
tessel_seconds <- function(name, default) {
  wait <- getOption(name, default)
  if (is.numeric(wait) && length(wait) == 1L && !is.na(wait) && wait >= 0)
    return(as.numeric(wait))
  warning(sprintf("option %s is not a number of seconds (0 or more); %g is used",
                  name, default), call. = FALSE)
  default
}

# The protocol that the user names for their socket Vim: "json" or "binary",
# or "" (unset) to tell it by the probe. Anything else is "", with a warning.
tessel_vim_protocol <- function() {
  protocol <- getOption("tessel.vimprotocol")
  if (is.null(protocol)) return("")
  if (is.character(protocol) && length(protocol) == 1L && protocol %in% c("json", "binary"))
    return(protocol)
  warning('option tessel.vimprotocol is neither "json" nor "binary"; ',
          "the protocol of a socket Vim is told by its answer", call. = FALSE)
  ""
}

# The options that Start reads besides its five arguments, checked; Start
# calls this once, before it does anything else.
tessel_link_options <- function() {
  list(job_wait = tessel_seconds("tessel.jobwait", 3),
       vim_wait = tessel_seconds("tessel.vimwait", 5),
       check_sender = tessel_flag("tessel.checksender", TRUE),
       require_key = tessel_flag("tessel.requirekey", FALSE),
       vim_protocol = tessel_vim_protocol(),
       # The binary-protocol Vim client's own socket goes in R's session folder.
       session_dir = tempdir())
}

tessel_attach <- function() {
  .C(C_tessel_Start,
     tessel_verbosity(),
     tessel_flag("tessel.opendf", TRUE),
     tessel_flag("tessel.openlist", FALSE),
     tessel_flag("tessel.allnames", FALSE),
     tessel_flag("tessel.alwaysls", FALSE))
  tessel_raise_notes(.Call(C_tessel_attach_notes))
  tessel_add_callback()
  invisible()
}

# What the library's Start had to say, raised as the kind each is, so that
# suppressWarnings() and suppressPackageStartupMessages() silence it. Each
# text ends with a newline, which warning() adds on its own.
tessel_raise_notes <- function(notes) {
  for (i in seq_along(notes)) {
    if (names(notes)[i] == "warning")
      warning(sub("\n$", "", notes[[i]]), call. = FALSE)
    else
      packageStartupMessage(notes[[i]], appendLF = FALSE)
  }
}

# R runs tessel_task after every top-level command.
tessel_add_callback <- function() {
  tessel_detach_callback()
  addTaskCallback(function(expr, value, ok, visible) {
    .Call(C_tessel_task_call)
    TRUE
  }, name = "tessel")
}

tessel_detach_callback <- function() {
  if ("tessel" %in% getTaskCallbackNames())
    removeTaskCallback("tessel")
  invisible()
}

tessel_detach <- function() {
  tessel_detach_callback()
  .C(C_tessel_Stop)
  invisible()
}

.onAttach <- function(libname, pkgname) {
  tessel_attach()
}

.onDetach <- function(libpath) {
  tessel_detach()
}

.onUnload <- function(libpath) {
  tessel_detach_callback()
  library.dynam.unload("tessel", libpath)
}

# The library's state record as a list, for diagnosis and tests.
tessel_state <- function() .Call(C_tessel_state)

# Sends one notification through the library's gate, as the trees do.
vim_notify <- function(expression, server) {
  invisible(.Call(C_tessel_notify, as.character(expression), as.character(server)))
}
