// The entry that R calls after every completed top-level command.
#pragma once

#include "platform/export.h"

extern "C" TESSEL_EXPORT int tessel_task(void);
