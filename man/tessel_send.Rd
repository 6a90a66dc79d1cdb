\name{tessel_send}
\alias{tessel_send}
\title{Send a Command Datagram to a Running tessel}
\description{
Plays Vim's part of the command protocol: sends one datagram to a tessel
listener on 127.0.0.1 and returns the text of its reply.
}
\usage{
tessel_send(port, command, argument = "", timeout = 5,
            dir = Sys.getenv("MARVOLT_TMPDIR"))
}
\arguments{
  \item{port}{the listener's UDP port (see \code{\link{tessel_find}}).}
  \item{command}{a command code from 1 to 9 (for example 2, the version
    query; see the section Command codes), a character string of R code to
    evaluate, or a raw vector sent as it is.}
  \item{argument}{the command's argument text, for codes 1 to 9.}
  \item{timeout}{seconds to wait for the reply.}
  \item{dir}{the exchange directory whose session key files are read: when
    one of them names \code{port}, the datagram is sent with that key (see
    the section Session key).}
}
\value{The reply text. An error is signalled when no reply arrives in time.}
\details{
The value of evaluated R code is not in the reply (which is
\code{"UNKNOWN"}): tessel writes it to the file \file{eval_reply} in the
exchange directory.
}
\section{Command codes}{
The first byte of a datagram selects a command and the rest, up to a zero
byte, is its argument; any other first byte (0, or 10 to 255) makes the
whole datagram R code to evaluate. A command that needs R is refused with
\code{"R is busy."}, doing nothing, after code 9 until R has finished its
next command, and when R is not idle at its prompt within
\code{getOption("tessel.jobwait")} seconds. A datagram longer than 5012
bytes is answered \code{"Error: Datagram too long. [tessel]"}.

\tabular{rlll}{
  \strong{code} \tab \strong{what it does} \tab \strong{needs R} \tab \strong{reply} \cr
  1 \tab save the tmux pane (deprecated): prints a warning \tab no \tab \code{"UNKNOWN"} \cr
  2 \tab version query \tab no \tab \code{"\%s tessel \%s"}: the package version and \env{VIMINSTANCEID} \cr
  3 \tab refresh the workspace tree \tab yes \tab \code{"UNKNOWN"} \cr
  4 \tab refresh the library tree \tab yes \tab \code{"UNKNOWN"} \cr
  5 \tab open or close the node whose key is the argument \tab yes \tab \code{"OK"} \cr
  6 \tab open (argument 1 or 3) or close all nodes; above 1 Vim is told to update both trees \tab yes \tab \code{"UNKNOWN"} \cr
  7 \tab the Object Browser is attached; the argument is its Vim server \tab no \tab \code{"Object Browser server name set to \%s\\n"}: the name, cut to 127 characters \cr
  8 \tab the Object Browser is closed \tab no \tab \code{"UNKNOWN"} \cr
  9 \tab R is about to run a command: R is busy until it has finished \tab no \tab \code{"R set as busy."} \cr
  0, 10--255 \tab evaluate the datagram as R code; the value goes to \file{eval_reply} \tab yes \tab \code{"UNKNOWN"} \cr
}
}
\section{Sender check}{
Unless \code{options(tessel.checksender = FALSE)} was set before attaching,
each datagram is served only when the socket that sent it belongs to the
user that R runs as and no other user could stand in for it: the socket is
bound to every address and not connected (an unbound socket that sends, as
\code{tessel_send} uses, is so), and its port is one that the system hands
out, not a fixed one nor one of tessel's listeners (9999 to 10100). A
datagram from the listener's own address is dropped unanswered.

A datagram of another user, or from a socket that was closed before tessel
looked, gets no reply and R's console prints one line naming its port and
owner. A socket of the user's that breaks a rule (connected, bound to one
address or to a fixed port, as \command{nc -u} or \command{socat UDP:}
send) gets the reply \code{"Refused: tessel serves only a socket that no
other user could stand in for: send from an unbound, unconnected UDP socket
and keep it open until the reply, or set options(tessel.checksender =
FALSE) in R before attaching tessel. [tessel]"}, at most once a second.

After another user's datagram of any code but 2 was refused, for one second
only sockets that tessel saw already before their datagram came are
served; a new socket gets \code{"Refused: another user sent to tessel; try
again in a second. [tessel]"}. A sender must therefore keep its socket open
until it has read the reply, and one that keeps its socket is held back at
most once.

What the check stops, and what not (the close-and-rebind race, a socket of
the user's with \code{SO_REUSEADDR}, systems other than Linux and
Windows), with figures measured: the README's section \dQuote{Who can send
commands}.
}
\section{Session key}{
At every attach tessel writes a random 128-bit key with its port into
\file{tessel_key_<VIMINSTANCEID>} in the exchange directory (mode 0600), and
removes it at detach. A keyed datagram is the byte 0, the text
\code{"tessel-key"}, the key as 32 lowercase hexadecimal digits, then the
datagram as it would be sent without the key, which may be up to 4969
bytes (5012 less the 43 bytes of the header); its reply is that datagram's
reply. With the right key it is served without the sender check's address
rules; with a wrong or short key it gets no reply and counts as another
user's refused datagram. With \code{options(tessel.requirekey = TRUE)}
before attaching, only keyed datagrams are served, the version query
included. \code{tessel_send} sends keyed when a key file of \code{dir}
names the port it sends to, and never sends a key to another port. A
datagram that starts with the byte 0 without the text \code{"tessel-key"}
is R code, the empty text, as before.
}
\examples{
# Not run: these need another R that the editor started and in which tessel
# is attached and listening; without one no reply comes and tessel_send()
# signals an error after its timeout.
\dontrun{
port <- tessel_find("my-vim-instance")
tessel_send(port, 2)          # "<version> tessel my-vim-instance"
tessel_send(port, "1L + 1L")  # eval_reply then holds "2"
# With the key of the R on that port, from its exchange directory:
tessel_send(port, 2, dir = "/run/user/1000/marvolt")
}
}
