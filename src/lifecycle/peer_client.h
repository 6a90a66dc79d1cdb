// The peer's side of the command protocol, for R code that plays Vim (tests,
// the demo, scripts): send one datagram to some ports and collect replies.
#pragma once

#include <Rinternals.h>

// ports: integer vector; payload: a raw vector sent to every port, or a list
// of raw vectors, one for each port; timeout: seconds (double). Returns a
// character vector beside `ports`, NA where no reply came.
extern "C" SEXP tessel_udp_exchange(SEXP ports, SEXP payload, SEXP timeout);

// The session keys that the exchange directory `dir` holds: list(port, key),
// one element per key file that is the user's alone and names a port and a
// key, the newest file first.
extern "C" SEXP tessel_key_files(SEXP dir);

// The notification gate driven from R, tessel:::vim_notify(expression,
// server): a request that is unreachable detaches the Object Browser.
extern "C" SEXP tessel_notify(SEXP expression, SEXP server);
