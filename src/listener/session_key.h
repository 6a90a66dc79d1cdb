// The optional per-session key: the one proof that a datagram is the user's
// that holds whatever its address. At every Start a random 128-bit key is
// made and written, with the listener's port, into tessel_key_<VIMINSTANCEID>
// in the exchange directory, a file of the user's alone (0600) in a
// directory that no other user can move; Stop removes it. A datagram that
// carries the key (framed as protocol.h says) is served without the address
// rules of the sender check; with option tessel.requirekey nothing else is.
#pragma once

#include <string>

#include "core/protocol.h"

struct SessionKey {
    char hex[TESSEL_KEY_DIGITS] = {};  // lowercase hexadecimal digits
    bool made = false;
};

// A new key from the system's generator; `made` is false when it gave none.
SessionKey tessel_key_make();

enum class KeyCheck {
    unkeyed,    // no key framing: an ordinary datagram
    right,
    wrong,
    cut_short,  // the framing, but fewer than 32 digits
};
// What a datagram of `length` bytes carries (`datagram` holds its first
// bytes, at least as many as the framing). The key is compared in constant
// time.
KeyCheck tessel_key_check(const SessionKey& key, const char* datagram, long length);

// The key file: its name for an instance id, and its text, the port and the
// key on a line each.
std::string tessel_key_file_name(const std::string& instance_id);
std::string tessel_key_file_text(const SessionKey& key, int port);
// The port and key of a key file's text; false when it is not one.
bool tessel_key_file_read(const std::string& text, int& port, std::string& key);
