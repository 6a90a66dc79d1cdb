// The state record as an R list (see tessel:::tessel_state()).
#pragma once

#include <Rinternals.h>

extern "C" SEXP tessel_state();
