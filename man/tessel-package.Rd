\name{tessel-package}
\alias{tessel-package}
\alias{tessel}
\docType{package}
\title{Link a Running R with the 'Vim' and 'Neovim' Editors}
\description{
tessel is the R side of the 'Marvolt' plug-in for 'Vim' and 'Neovim'.
Attaching the package in an R that the editor started (the environment
variables \env{MARVOLT_TMPDIR}, \env{VIMINSTANCEID} and
\env{VIMEDITOR_SVRNM} or \env{NVIM} set) starts a listener on the first
free UDP port from 9999 to 10100 of the loopback address 127.0.0.1. The
listener takes commands from the user's editor, among them R code, which it
evaluates in the global environment; it serves only datagrams from the
sockets of the user that R runs as (see \dQuote{Who can send commands}).
tessel writes its files into the exchange directory that
\env{MARVOLT_TMPDIR} names: the Object Browser's trees of the workspace
and of the packages on the search path, rewritten after every top-level
command, the completion lists, the value of each evaluation. Detaching the
package stops the listener; the files stay.

Without \env{MARVOLT_TMPDIR} attaching starts nothing. What attaching has
to say (an exchange directory that others may write in, one that is
refused, a file that cannot be written, a sender check that this system
cannot do) comes as a warning or a package startup message, so
\code{suppressWarnings()} and \code{suppressPackageStartupMessages()}
silence it; the traces of \code{tessel.verbose} go to the console as they
are.

The set-up with 'Vim' and with 'Neovim', step by step, is in the vignette:
\code{vignette("tessel")}.
}
\section{Options}{
Read when the package is attached:
\describe{
  \item{\code{tessel.verbose}}{diagnostic level, 0 (default) to 4.}
  \item{\code{tessel.opendf}}{data frames start open in the Object Browser
    (default \code{TRUE}).}
  \item{\code{tessel.openlist}}{lists start open (default \code{FALSE}).}
  \item{\code{tessel.allnames}}{list names that begin with a dot
    (default \code{FALSE}).}
  \item{\code{tessel.alwaysls}}{rewrite the workspace tree and tell the
    Object Browser after every command (default \code{FALSE}). Without it
    the tree is rewritten when an object was added or removed, or a name is
    bound to another object, a list element replaced or an attribute set;
    what that cannot see shows only with this option: a change that C code
    makes inside an object in place (such as \code{data.table::setnames()}),
    and any change that keeps the object count in a workspace of more than
    25,000 objects (list elements counted).}
  \item{\code{tessel.jobwait}}{seconds that a command from Vim which needs R
    waits for R to become idle before it is answered "R is busy."
    (default 3).}
  \item{\code{tessel.vimwait}}{seconds that a notification waits for a Vim
    server's answer (default 5). On Windows R waits within the send; after
    that the notification has failed, a message says so, and the Object
    Browser is no longer updated. Elsewhere R does not wait (see
    Notifications): a notification left unanswered that long counts as
    delivered.}
  \item{\code{tessel.checksender}}{serve only datagrams whose sending socket
    belongs to R's own user and could not be stood in for by another user
    (default \code{TRUE}; see \code{\link{tessel_send}}).}
  \item{\code{tessel.requirekey}}{serve only datagrams that carry the
    session key (default \code{FALSE}; see \code{\link{tessel_send}},
    section Session key): set it on a machine shared with people you do not
    trust, once the editor sends the key.}
  \item{\code{tessel.vimprotocol}}{the protocol of your socket Vim,
    \code{"json"} (Vim 9.2.0512 and later) or \code{"binary"} (Vim 9.1.1651
    to 9.2.0511); unset (the default), R tells it by a probe that harms
    neither. A socket server that answers the probe is taken for what its
    answer says; one that stays silent for the probe's settle time, for the
    protocol named here. Where the system cannot tell whether the server
    read the probe (macOS and the BSDs), a silent server is never sent JSON
    unless this option is \code{"json"}: a busy binary-protocol Vim is
    silent too, and JSON would end it; so set it there to reach a JSON Vim.
    Any other value is ignored with a warning.}
}
Both waits take any number of seconds from 0, fractions included; a wait
longer than one day (86400 seconds, \code{Inf} included) is one day. A value
that is not one number, or is negative, gives the default with a warning.
An empty \env{MARVOLT_TMPDIR} counts as unset: nothing is started.
}
\section{Notifications}{
After each command R tells the editor what changed: the editor's server
(\env{VIMEDITOR_SVRNM}) \code{RFillLibList()} when the packages on the
search path changed, the Object Browser's server \code{UpdateOB()} when a
tree file was rewritten. What a server should be told stays owed to it
until it is delivered: written whole to Vim's socket or Neovim's, appended
to Vim's X11 property, answered on Windows. A server that takes nothing
now (busy, or stopped) keeps it owed; the next notification tells all of
it, merged, and while R waits at its prompt it tries again about every 100
ms. On Vim's socket and X11 protocols and on Neovim R's prompt never waits
for the editor: a notification is sent and its answer read when it comes,
at most one is in flight to a server, and what changes meanwhile goes in
the next one. A failure (an error answer, as from an editor without the
plug-in's functions; an editor that went away; another user's server) is
said once, in one line, and the Object Browser is not updated until it is
opened again; \code{\link{tessel_check}} shows the last failure and what
to do.
}
\section{Who can send commands}{
The listener accepts datagrams on the loopback address only, and serves a
datagram only when the socket that sent it belongs to the user that R runs
as; see \code{\link{tessel_send}}, section Sender check. Another user's
datagrams are dropped without a reply, and R's console says so.
}
\seealso{\code{vignette("tessel")}, \code{\link{tessel_check}},
\code{\link{tessel_send}}, \code{\link{tessel_find}},
\code{\link{vim.buildomnils}}}
