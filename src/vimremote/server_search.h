// Finding a Vim server window by its server name.
#pragma once

#include "platform/window_api.h"

// The first top-level window of class "VIM_MESSAGES" whose title equals
// `name` ignoring the case of ASCII letters; null when there is none.
window_handle find_server_window(const char* name);
