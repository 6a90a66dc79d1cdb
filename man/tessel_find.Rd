\name{tessel_find}
\alias{tessel_find}
\title{Find the Port of a Running tessel by Its Instance Id}
\description{
Sends the version query to every port from 9999 to 10100 at once and
returns the port whose reply carries the given Vim instance id. A port that
a session key file of \code{dir} names gets the query with that key (see
\code{\link{tessel_send}}, section Session key); the other ports get it
without a key.
}
\usage{
tessel_find(instance_id, ports = 9999:10100, timeout = 1,
            dir = Sys.getenv("MARVOLT_TMPDIR"))
}
\arguments{
  \item{instance_id}{the value of \env{VIMINSTANCEID} in the R looked for.}
  \item{ports}{the ports to ask.}
  \item{timeout}{seconds to wait for the replies.}
  \item{dir}{the exchange directory whose session key files are read.}
}
\value{The port as an integer, or \code{NA} when no R answered with that id.}
\seealso{\code{\link{tessel_send}}}
\examples{
# Not run: it sends a datagram to each of 102 ports of 127.0.0.1 and finds
# something only where an R that the editor started has tessel attached.
\dontrun{
tessel_find(Sys.getenv("VIMINSTANCEID"))
}
}
