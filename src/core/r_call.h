// Calls into R whose failure is expected and reported to the caller (the
// value is nullptr), and small lookups in R's base package. The boundary
// that every entry from R runs inside, and its rule, are in r_boundary.h.
#pragma once

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include <utility>

#include "core/r_boundary.h"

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

// The older name of tessel_contained, for the callers that still use it.
bool tessel_run_protected(void (*body)(void*), void* context);

// The function `name` of R's base package, whatever the workspace defines.
SEXP tessel_base_function(const char* name);

// The first element (a CHARSXP) of a character vector of length 1 or more,
// or R_NilValue. Of a long deferred vector only that element is made: R's
// subsetting leaves the rest deferred, where reading the element directly
// would expand them all. The caller protects the result.
SEXP tessel_first_string(SEXP strings);

// The environment of a loaded namespace, or R_NilValue; never loads one.
SEXP tessel_loaded_namespace(const char* name);

// The older name of tessel_r_safe, for the callers that still use it.
template <class Code>
void tessel_r_guard(Code&& code) {
    tessel_r_safe(std::forward<Code>(code));
}
