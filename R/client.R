# The peer's side of the command protocol: what Vim sends to a running tessel.

tessel_send <- function(port, command, argument = "", timeout = 5,
                        dir = Sys.getenv("MARVOLT_TMPDIR")) {
  port <- as.integer(port)[1]
  payload <- if (is.raw(command)) {
    command
  } else if (is.numeric(command)) {
    stopifnot(length(command) == 1, command >= 0, command <= 255)
    c(as.raw(command), charToRaw(enc2native(argument)))
  } else {
    charToRaw(enc2native(as.character(command)[1]))
  }
  reply <- .Call(C_tessel_udp_exchange, port,
                 tessel_keyed(payload, tessel_key_for(port, dir)), as.double(timeout))
  if (is.na(reply))
    stop(sprintf("no reply from port %d within %g seconds", port, timeout),
         call. = FALSE)
  reply
}

tessel_find <- function(instance_id, ports = 9999:10100, timeout = 1,
                        dir = Sys.getenv("MARVOLT_TMPDIR")) {
  ports <- as.integer(ports)
  payloads <- lapply(tessel_key_for(ports, dir), tessel_keyed, payload = as.raw(2L))
  replies <- .Call(C_tessel_udp_exchange, ports, payloads, as.double(timeout))
  hit <- which(!is.na(replies) &
               endsWith(replies, paste0(" tessel ", instance_id)))
  if (length(hit) == 0) NA_integer_ else as.integer(ports[hit[1]])
}

# The listener's table of command codes (src/listener/protocol.h), one row
# per code; code 0 stands for every first byte that is no code (R code).
tessel_command_table <- function() {
  as.data.frame(.Call(C_tessel_command_table), stringsAsFactors = FALSE)
}

# The session keys of the exchange directory `dir`, the newest first.
tessel_keys <- function(dir) {
  if (!is.character(dir) || length(dir) != 1L || is.na(dir) || !nzchar(dir))
    return(list(port = integer(), key = character()))
  .Call(C_tessel_key_files, dir)
}

# The key for each port that a key file of `dir` names (the newest file's),
# NA for the other ports: a key goes to its own port only.
tessel_key_for <- function(ports, dir) {
  keys <- tessel_keys(dir)
  keys$key[match(ports, keys$port)]
}

# The payload framed with the key (as it is when the key is NA).
tessel_keyed <- function(payload, key) {
  if (is.na(key)) payload else c(as.raw(0L), charToRaw("tessel-key"), charToRaw(key), payload)
}
