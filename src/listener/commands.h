// The command datagram's dispatch by its first byte (listener/protocol.h)
// and each code's handler. Runs on the listener thread; the commands that
// need R run on R's main thread.
#pragma once

// `datagram` is the received text, terminated; `reply` the 5012-byte reply
// buffer, holding "UNKNOWN" on entry.
void tessel_dispatch(const char* datagram, char* reply);

// Puts `text` into the reply buffer, cut to fit with its terminator.
void tessel_reply(char* reply, const char* text);
