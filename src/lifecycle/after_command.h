// The entry that R calls after every completed top-level command.
#pragma once

#include "export.h"

#include <Rinternals.h>

extern "C" TESSEL_EXPORT int tessel_task(void);

// The name of the task callback that runs tessel_task after every top-level
// command; removeTaskCallback("tessel") removes it.
constexpr const char* TESSEL_TASK_CALLBACK = "tessel";

// .Call entry: registers that callback (once).
extern "C" SEXP tessel_add_task_callback();
