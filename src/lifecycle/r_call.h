// Calls into R that may raise an R error. Each runs under R's top-level
// protection, so an error never unwinds through C++ frames; the error
// message is printed by R as usual.
#pragma once

#include <Rinternals.h>
#include <R_ext/Parse.h>

// Evaluates `expression` in `environment`. Returns the value, or nullptr when
// R signalled an error. The caller protects the value.
SEXP tessel_try_eval(SEXP expression, SEXP environment);

// The same, without printing R's error message: for the tree writers'
// own calls, whose failures show in the trees.
SEXP tessel_try_eval_silent(SEXP expression, SEXP environment);

// Parses all of `text` (a character vector). Sets `status`; an R error
// raised by the parser reads as PARSE_ERROR. The caller protects the result.
SEXP tessel_try_parse(SEXP text, ParseStatus* status);

// True when R runs no R code at the moment (idle at its prompt, or in the
// event loop at top level): no function's frame is on its stack.
bool tessel_r_at_top_level();

// Runs `body(context)` with R errors contained; false when one was raised.
bool tessel_run_protected(void (*body)(void*), void* context);
