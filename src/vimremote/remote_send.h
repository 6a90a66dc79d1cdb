// Sending one protocol message: the encoding announcement, then the message.
#pragma once

#include <cstdint>

#include "platform/window_api.h"

// Sends `text` (with its terminating zero) as `kind` to `target`, named as
// coming from the message window, after announcing its encoding: "utf-8"
// for ASCII text, p_enc for any other. Returns the
// target's answer to the message; 0 when there is no message window, since
// no answer could reach the library.
std::intptr_t remote_send(window_handle target, unsigned kind,
                          const char* text);
