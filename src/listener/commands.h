// The command datagram's dispatch by its first byte (listener/protocol.h)
// and each code's handler. Runs on the listener thread; the commands that
// need R run on R's main thread.
#pragma once

#include "platform/socket_api.h"

// `datagram` is the received text, terminated; `reply` the 5012-byte reply
// buffer, holding "UNKNOWN" on entry. Returns true when the reply has been
// sent to `sender` already (by R's main thread, at the end of the command);
// else the caller sends `reply`.
bool tessel_dispatch(const char* datagram, char* reply, const PeerAddress& sender);

// Puts `text` into the reply buffer, cut to fit with its terminator.
void tessel_reply(char* reply, const char* text);
