// Parsing and small lookups in R's base package. The boundary and its rule,
// and the contained evaluation, are in r_boundary.h.
#pragma once

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include <string>
#include <vector>

#include "core/r_boundary.h"

// Parses all of `text` (a character vector). Sets `status`; an R error
// raised by the parser reads as PARSE_ERROR. The caller protects the result.
SEXP tessel_try_parse(SEXP text, ParseStatus* status);

// True when R runs no R code at the moment (idle at its prompt, or in the
// event loop at top level): no function's frame is on its stack.
bool tessel_r_at_top_level();

// The function `name` of R's base package, whatever the workspace defines.
SEXP tessel_base_function(const char* name);

// The first element (a CHARSXP) of a character vector of length 1 or more,
// or R_NilValue. Of a long deferred vector only that element is made: R's
// subsetting leaves the rest deferred, where reading the element directly
// would expand them all. The caller protects the result.
SEXP tessel_first_string(SEXP strings);

// The environment of a loaded namespace, or R_NilValue; never loads one.
SEXP tessel_loaded_namespace(const char* name);

// A character vector of `texts`. The caller protects the result.
SEXP tessel_string_vector(const std::vector<std::string>& texts);
