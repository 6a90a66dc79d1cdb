// The entries that R calls when the package is attached and detached.
#pragma once

#include "platform/export.h"

extern "C" {
TESSEL_EXPORT void tessel_Start(int* verbosity, int* open_data_frames,
                                int* open_lists, int* list_hidden,
                                int* always_rewrite);
TESSEL_EXPORT void tessel_Stop(void);
}
