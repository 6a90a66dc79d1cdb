// The symbol of a name listed for the global environment, found without a
// walk of R's global symbol table when the name was met before. Main thread
// only.
#pragma once

#include <Rinternals.h>

SEXP tessel_workspace_symbol(SEXP name);
