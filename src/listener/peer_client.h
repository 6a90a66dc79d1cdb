// The peer's side of the command protocol, for R code that plays Vim (tests,
// the demo, scripts): send one datagram to some ports and collect replies.
#pragma once

#include <Rinternals.h>

// ports: integer vector; payload: raw vector; timeout: seconds (double).
// Returns a character vector beside `ports`, NA where no reply came.
extern "C" SEXP tessel_udp_exchange(SEXP ports, SEXP payload, SEXP timeout);
