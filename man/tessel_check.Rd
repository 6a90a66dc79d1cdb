\name{tessel_check}
\alias{tessel_check}
\title{Check the Link between R and Vim}
\description{
Prints one line per item of the link's health, each marked as passing or
failing (a check mark and a cross in a UTF-8 locale, \code{ok} and
\code{FAIL} elsewhere) and, when failing, followed by \code{--} and what to
do. It changes nothing: the Object Browser stays attached or detached as it
was, and no file is written.
}
\usage{
tessel_check()
}
\details{
The items, in order:
\itemize{
  \item the environment variables \env{MARVOLT_TMPDIR},
    \env{VIMINSTANCEID}, \env{VIMEDITOR_SVRNM} and \env{NVIM};
  \item the exchange directory: that it exists and is a directory, that its
    path goes through no symbolic link and no directory that another user
    could move (else tessel does not start there), that it is the user's
    own, that no one else may write in it, and its free space;
  \item the files tessel wrote there (each the user's alone, mode 0600) and
    that \file{tessel_running} names this R's version and instance id;
  \item the listener: its port, the instance id, and that it answers the
    version query;
  \item the editor's server and the Object Browser's server: how the name
    resolves (X11, a Vim socket and its protocol, a Neovim socket, window
    messages) and the round trip of one harmless request, \code{1}, or why
    the server cannot be reached;
  \item the sender check: on, off and why, or holding new sockets back for a
    second after another user's datagram;
  \item the session key: whether its file holds this R's port, and whether
    the key is required (option \code{tessel.requirekey});
  \item R's version, the R that tessel was built against and the R entry
    points chosen when it was built.
}
Each request waits at most 0.2 seconds, so the check ends within a second
even when a server is stopped or does not answer.
}
\value{
Invisibly, a data frame with one row per item: \code{item}, \code{ok}
(logical), \code{detail}, and \code{hint} (what to do; empty for an item
that passes).
}
\seealso{\code{\link{tessel_find}}, \code{\link{tessel_send}}}
\examples{
items <- tessel_check()
items$item[!items$ok]
}
