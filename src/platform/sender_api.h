// Who owns the socket that sent a datagram to the listener: the kernel's
// socket diagnostics on Linux, the owner-annotated UDP table on Windows.
// Elsewhere there is no lookup and the check is never on.
#pragma once

#include "platform/socket_api.h"

enum class SenderOwner {
    ours,          // a socket of the user that R runs as
    other_user,    // a socket of someone else: `id` names them
    no_socket,     // no socket holds the sender's address now
    lookup_error,  // the lookup itself failed: `id` is its error code
};

struct SenderLookup {
    SenderOwner owner;
    long id;
};

// What `id` of other_user is: "uid" (POSIX) or "process" (Windows).
extern const char* const SENDER_ID_KIND;

// Prepares the lookups for the listener's socket `listener`, bound to
// 127.0.0.1:port, and tries one on that socket itself. Returns an empty text
// when the check works, else why it cannot.
const char* sender_check_open(tessel_socket listener, int port);
// Releases what sender_check_open made.
void sender_check_close();
// The owner of the socket that sent `from` to the listener's port.
SenderLookup sender_lookup(const PeerAddress& from, int port);
