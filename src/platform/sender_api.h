// Which socket sent a datagram to the listener, and whose it is: the
// kernel's socket diagnostics on Linux, the owner-annotated UDP table on
// Windows. Elsewhere there is no lookup and the check is never on.
#pragma once

#include <cstdint>
#if defined(_WIN32)
#include <vector>
#endif

#include "platform/socket_api.h"

enum class SenderOwner {
    ours,          // a socket of the user that R runs as
    other_user,    // a socket of someone else: `id` names them
    no_socket,     // no socket holds the sender's address now
    lookup_error,  // the lookup itself failed: `id` is its error code
};

// What a lookup can tell of the socket it found.
enum class Known { no, yes, unknown };

struct SenderLookup {
    SenderOwner owner;
    long id;
    // Of a socket found (ours or another user's):
    // its receive address is one address rather than every address;
    Known bound_to_address = Known::unknown;
    // it is connected to a peer;
    Known connected = Known::unknown;
    // a number that names this one socket as long as it lives, never
    // another (0 when the platform has none).
    std::uint64_t identity = 0;
};

// What `id` of other_user is: "uid" (POSIX) or "process" (Windows).
extern const char* const SENDER_ID_KIND;

// The lookups for one listener's socket, and what they keep between calls.
// Listener thread only.
class SenderCheck {
public:
    SenderCheck() = default;
    ~SenderCheck() { close(); }
    SenderCheck(const SenderCheck&) = delete;
    SenderCheck& operator=(const SenderCheck&) = delete;

    // Prepares the lookups for the listener's socket `listener`, bound to
    // 127.0.0.1:port, and tries one on that socket itself. Returns an empty
    // text when the check works, else why it cannot.
    const char* open(tessel_socket listener, int port);
    // Releases what open made.
    void close();
    // The socket that sent `from` to the listener's port, as it is now.
    SenderLookup lookup(const PeerAddress& from, int port);
    // The ports the system gives to a socket that does not bind one (Linux:
    // net.ipv4.ip_local_port_range of R's network, read anew each time).
    // False where the system does not tell them.
    bool ephemeral_ports(int& low, int& high) const;

private:
#if defined(_WIN32)
    // Our own user's SID, copied by open.
    std::vector<unsigned char> our_user_;
#else
    // The netlink socket of the kernel's socket diagnostics, and the number
    // of its last request.
    int diag_socket_ = -1;
    unsigned sequence_ = 0;
    // net.ipv4.ip_local_port_range, kept open and read anew at each use.
    int port_range_file_ = -1;
    // The uid that the kernel shows for every user without a mapping in R's
    // user namespace: a socket of that uid may be anyone's, so it is never
    // ours.
    unsigned overflow_uid_ = 65534;
#endif
};
