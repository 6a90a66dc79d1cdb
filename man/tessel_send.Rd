\name{tessel_send}
\alias{tessel_send}
\title{Send a Command Datagram to a Running tessel}
\description{
Plays Vim's part of the command protocol: sends one datagram to a tessel
listener on 127.0.0.1 and returns the text of its reply.
}
\usage{
tessel_send(port, command, argument = "", timeout = 5)
}
\arguments{
  \item{port}{the listener's UDP port (see \code{\link{tessel_find}}).}
  \item{command}{a command code from 1 to 9 (for example 2, the version
    query), a character string of R code to evaluate, or a raw vector sent
    as it is.}
  \item{argument}{the command's argument text, for codes 1 to 9.}
  \item{timeout}{seconds to wait for the reply.}
}
\value{The reply text. An error is signalled when no reply arrives in time.}
\details{
The value of evaluated R code is not in the reply (which is
\code{"UNKNOWN"}): tessel writes it to the file \file{eval_reply} in the
exchange directory.
}
\examples{
\dontrun{
port <- tessel_find("my-vim-instance")
tessel_send(port, 2)          # "<version> tessel my-vim-instance"
tessel_send(port, "1L + 1L")  # eval_reply then holds "2"
}
}
