// The loopback addresses of the socket API, one implementation for BSD
// sockets and Winsock, which share sockaddr_in and its byte order.
#include "platform/socket_api.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstdint>
#include <cstring>

namespace {

// Copies the bytes out rather than casting the pointer, since a byte array need not be aligned for
// sockaddr_in; `from->length` is not consulted.
sockaddr_in ipv4_of(const PeerAddress* from) {
    sockaddr_in address;
    std::memcpy(&address, from->bytes, sizeof address);
    return address;
}

}  // namespace

PeerAddress socket_loopback_peer(int port) {
    sockaddr_in address;
    // Clears the padding too, so equal ports give equal bytes.
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    // The cast keeps the low 16 bits: 65536 would become port 0.
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    PeerAddress peer = {};
    std::memcpy(peer.bytes, &address, sizeof address);
    peer.length = sizeof address;
    return peer;
}

bool socket_peer_is_loopback(const PeerAddress* from) {
    sockaddr_in address = ipv4_of(from);
    return address.sin_family == AF_INET && (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

bool socket_peer_is_local_port(const PeerAddress* from, int port) {
    sockaddr_in address = ipv4_of(from);
    return address.sin_family == AF_INET && ntohl(address.sin_addr.s_addr) == INADDR_LOOPBACK &&
           ntohs(address.sin_port) == port;
}
