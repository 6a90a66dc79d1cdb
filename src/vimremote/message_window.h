// The library's own message windows, as the server search must know them.
#pragma once

#include "platform/window_api.h"

// True for every window the library made as a message window, also one an
// earlier init left behind.
bool is_message_window(window_handle window);
