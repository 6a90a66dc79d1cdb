// The command datagram's dispatch by its first byte, and the commands that
// need no R (1, 2, 7, 8, 9). Runs on the listener thread.
#pragma once

// `datagram` is the received text, terminated; `reply` the 5012-byte reply
// buffer, holding "UNKNOWN" on entry.
void tessel_dispatch(const char* datagram, char* reply);

// Puts `text` into the reply buffer, cut to fit with its terminator.
void tessel_reply(char* reply, const char* text);
