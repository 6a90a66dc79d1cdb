// The .Call entries of tessel_check() (R/check.R).
#pragma once

#include <Rinternals.h>

// list(fault, private, free_bytes): what keeps Start from taking `path` as
// the exchange directory, in words ("" when nothing does); whether the
// directory is the user's own and no one else may write in it (else Start
// warns); and the bytes free for the user there (NA when they cannot be
// read).
extern "C" SEXP tessel_check_directory(SEXP path);

// list(transport_ready, route, delivery, text, another_user, seconds): what
// one request of "1" to the Vim server `server` came to, every step within
// `cap_seconds` (0 to 10), through the transport a notification would take.
// Prints nothing and leaves the Object Browser attached or detached as it
// was.
extern "C" SEXP tessel_check_server(SEXP server, SEXP cap_seconds);
