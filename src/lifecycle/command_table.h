// The table of command codes as R sees it, for the check of the man page.
#pragma once

#include <Rinternals.h>

// A named list of columns beside each other, one row per entry of COMMANDS:
// code (integer), name, needs_r (logical), reply_formed (logical), reply.
extern "C" SEXP tessel_command_table();
