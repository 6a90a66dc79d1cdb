// The command datagram's dispatch by its first byte (listener/protocol.h)
// and each code's handler. Runs on the listener thread; the commands that
// need R run on R's main thread.
#pragma once

#include "platform/socket_api.h"

// `datagram` is the received text, terminated; `reply` the 5012-byte reply
// buffer, holding "UNKNOWN" on entry. Returns true when the command was
// handed to R's main thread (main_thread_jobs.h), which sends the reply to
// `sender` at its end; the three stay untouched until then, and a withdrawn
// job is the caller's to answer. Else the caller sends `reply`.
bool tessel_dispatch(const char* datagram, char* reply, const PeerAddress& sender);

// Puts `text` into the reply buffer, cut to fit with its terminator.
void tessel_reply(char* reply, const char* text);
