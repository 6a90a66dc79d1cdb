# The peer's side of the command protocol: what Vim sends to a running tessel.

tessel_send <- function(port, command, argument = "", timeout = 5) {
  payload <- if (is.raw(command)) {
    command
  } else if (is.numeric(command)) {
    stopifnot(length(command) == 1, command >= 0, command <= 255)
    c(as.raw(command), charToRaw(enc2native(argument)))
  } else {
    charToRaw(enc2native(as.character(command)[1]))
  }
  reply <- .Call(C_tessel_udp_exchange, as.integer(port)[1], payload,
                 as.double(timeout))
  if (is.na(reply))
    stop(sprintf("no reply from port %d within %g seconds", as.integer(port),
                 timeout), call. = FALSE)
  reply
}

tessel_find <- function(instance_id, ports = 9999:10100, timeout = 1) {
  replies <- .Call(C_tessel_udp_exchange, as.integer(ports), as.raw(2L),
                   as.double(timeout))
  hit <- which(!is.na(replies) &
               endsWith(replies, paste0(" tessel ", instance_id)))
  if (length(hit) == 0) NA_integer_ else as.integer(ports[hit[1]])
}

# The listener's table of command codes (src/listener/protocol.h), one row
# per code; code 0 stands for every first byte that is no code (R code).
tessel_command_table <- function() {
  as.data.frame(.Call(C_tessel_command_table), stringsAsFactors = FALSE)
}
