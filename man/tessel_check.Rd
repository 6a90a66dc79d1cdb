\name{tessel_check}
\alias{tessel_check}
\title{Check the Link between R and Vim or Neovim}
\description{
Prints the link's health in sections, as Neovim's \code{:checkhealth} does
for a plug-in: one item per line (wrapped within 80 columns), each with its
level, and, where something is to be done, the advice on a line of its own,
with a pointer to the help page that says more. A summary line ends the
report. It changes nothing: the Object Browser stays attached or detached as
it was, no file is written, and what the link learnt of slow servers stays
as it was.
}
\usage{
tessel_check()
}
\details{
The levels:
\describe{
  \item{\code{OK}}{the item is as it should be.}
  \item{\code{WARN}}{the link works, but not fully or not safely (a
    directory that others can write in, a server that is stopped now, the
    Object Browser detached).}
  \item{\code{ERROR}}{the link cannot work until this is mended.}
  \item{\code{INFO}}{a fact that may explain what you see (\env{NVIM} not
    set, no Object Browser yet). An item whose detail begins with
    \dQuote{not checked} depends on one reported above as failing: each
    cause is reported once, where it lies. An R not started from an editor,
    for instance, has one \code{ERROR} for the missing variables and the
    rest not checked.}
}
The sections and their items:
\describe{
  \item{environment}{\env{MARVOLT_TMPDIR}, \env{VIMINSTANCEID},
    \env{VIMEDITOR_SVRNM} and \env{NVIM}.}
  \item{exchange directory}{that it exists and is a directory, that its
    path goes through no symbolic link and no directory that another user
    could move (else tessel does not start there), that it is the user's own
    and no one else may write in it (else a warning), and its free space;
    the files tessel wrote there (each the user's alone, mode 0600, the key file among them) and that
    \file{tessel_running} names this R's version and instance id.}
  \item{listener}{its port and instance id, and that it answers the version
    query (code 2).}
  \item{editor}{on Unix, the X11 display of \env{DISPLAY}: unset, not
    opening, not answering, or answering, with the Vim servers registered
    there. Then the editor's server: how its name resolves, as Vim resolves
    it (an X11 Vim, a Vim socket and its protocol, a Neovim socket, a Neovim
    named pipe or a window on Windows), and the round trip of the harmless
    request \code{1}; or why the server cannot be reached: not on X11 (and
    why) and no socket of that name, a socket file that nothing listens at
    (the Vim or Neovim that made it is gone), a server of another user.}
  \item{Object Browser}{the Object Browser's server (named by the editor
    with code 7), checked as the editor's; the last notification that failed
    since the Object Browser was opened, with the editor's answer and what
    to do (define the functions that the plug-in defines, restart the
    editor), as the console said it; and whether the Object Browser is
    attached: a failed notification detaches it until the editor opens it
    again.}
  \item{sender check}{on, off and why, or holding new sockets back after
    another user's datagram (see \code{\link{tessel_send}}); the session
    key: whether its file holds this R's port, and whether the key is
    required (option \code{tessel.requirekey}).}
  \item{R}{R's version, and the R that tessel was built for: a library
    built for another R version may find R's API changed.}
}
Every server gets the same wait for its answer, 0.1 seconds, however slow it
was before, and every other step is bounded too, so the check ends within a
second even when a server or the display is stopped or does not answer.
}
\value{
Invisibly, a data frame with one row per item and the columns \code{level}
(\code{"OK"}, \code{"WARN"}, \code{"ERROR"} or \code{"INFO"}),
\code{section}, \code{item}, \code{detail} (what was found; for an item not
checked, \code{"not checked: "} and why) and \code{advice} (what to do, or
\code{""}).
}
\seealso{\code{\link{tessel}} for the environment variables and options,
\code{\link{tessel_find}}, \code{\link{tessel_send}}}
\examples{
items <- tessel_check()
items[items$level \%in\% c("ERROR", "WARN"), c("item", "advice")]
}
