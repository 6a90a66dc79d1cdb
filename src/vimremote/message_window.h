// The library's own message windows, as the server search must know them.
#pragma once

#include "platform/window_api.h"

// True for every window the library made as a message window, also one an
// earlier init left behind.
bool is_message_window(window_handle window);

// The refusal of a request goes to the window that the request names as its
// sender, which any process can forge: it gets refusal_limit_ms for both
// sends and serves nothing meanwhile. After a refusal that found no answer in
// time, requests are answered 0 (refused, with nothing sent) for
// refusal_pause_ms, so a flood of forged requests costs at most one such wait
// per pause.
constexpr int refusal_limit_ms = 20;
constexpr int refusal_pause_ms = 1000;
