// Sending one protocol message: the encoding announcement, then the message.
#pragma once

#include "platform/deadline.h"
#include "platform/window_api.h"

// Sends `text` (with its terminating zero) as `kind` to `target`, named as
// coming from the message window, after announcing its encoding: "utf-8"
// for ASCII text, p_enc for any other. Both sends are one-time steps, each
// given what is left of the deadline's setup time; an announcement that
// times out or finds no window ends the call there. Without a message window
// nothing is sent (no answer could reach the library): no window.
SendResult remote_send(window_handle target, unsigned kind, const char* text,
                       const Deadline& deadline, WhileSending while_sending);
