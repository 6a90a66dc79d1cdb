// The table of routines that R may call.
#pragma once

#include <R_ext/Rdynload.h>

void tessel_register_routines(DllInfo* dll);
