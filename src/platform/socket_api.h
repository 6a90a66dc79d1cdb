// UDP sockets on the loopback address: the listener's endpoint and the peer
// client. Winsock on Windows, BSD sockets elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
typedef std::uintptr_t tessel_socket;   // SOCKET
#else
typedef int tessel_socket;
#endif

extern const tessel_socket TESSEL_NO_SOCKET;

struct PeerAddress {
    unsigned char bytes[16];  // sockaddr_in, 16 bytes
    int length;
    // The interface the datagram came in on (IP_PKTINFO), 0 when unknown:
    // the exact lookup of the sending socket needs it.
    int interface_index;
};

// WSAStartup(2.2) / WSACleanup on Windows; no-ops elsewhere. Start returns 0
// or the error code.
int socket_startup();
void socket_cleanup();

tessel_socket socket_open_udp();
// Binds to 127.0.0.1:port. Returns 0 or the platform's error code.
int socket_bind_loopback(tessel_socket s, int port);
// The port a bound socket has (for port 0 binds).
int socket_local_port(tessel_socket s);
// Receives one datagram of at most `capacity` bytes. Returns the datagram's
// full length (which may exceed `capacity` when it was cut) or -1 on failure.
long socket_receive(tessel_socket s, char* buffer, std::size_t capacity,
                    PeerAddress* from);
// The same when a datagram is waiting; SOCKET_NONE_WAITING at once when none.
constexpr long SOCKET_NONE_WAITING = -2;
long socket_receive_waiting(tessel_socket s, char* buffer, std::size_t capacity,
                            PeerAddress* from);
// Sends to `to`; returns the number of bytes sent or -1.
long socket_send_to(tessel_socket s, const char* data, std::size_t length,
                    const PeerAddress* to);
// 127.0.0.1:port as a peer's address.
PeerAddress socket_loopback_peer(int port);
// Sends to 127.0.0.1:port.
inline long socket_send_loopback(tessel_socket s, const char* data, std::size_t length,
                                 int port) {
    PeerAddress to = socket_loopback_peer(port);
    return socket_send_to(s, data, length, &to);
}
// Waits up to timeout_ms for a datagram. 1 readable, 0 timeout, -1 failure.
int socket_wait_readable(tessel_socket s, int timeout_ms);
// True when the sender is on the loopback network 127.0.0.0/8.
bool socket_peer_is_loopback(const PeerAddress* from);
// True when the sender is 127.0.0.1:port: on this host, the socket bound
// to that port.
bool socket_peer_is_local_port(const PeerAddress* from, int port);
// Makes a pending receive on the socket return (shutdown) without closing it.
void socket_wake(tessel_socket s);

// A channel through which another thread ends a wait beside a socket: a pipe
// on POSIX, an event on Windows. Never a datagram, so that a socket never
// has to hear itself.
struct SocketWaker {
    std::intptr_t signal = -1;  // POSIX: the pipe's write end; Windows: the event
    std::intptr_t watch = -1;   // POSIX: the pipe's read end; Windows: the socket's event
};
// False when it could not be made.
bool socket_waker_open(SocketWaker& waker);
// Any thread; a signal not yet consumed is kept.
void socket_waker_signal(const SocketWaker& waker);
void socket_waker_close(SocketWaker& waker);

enum class SocketWait { datagram, woken, timeout, failure };
// Waits up to timeout_ms (-1: without limit) for a datagram on `s` or a
// signal of `waker`, which it consumes.
SocketWait socket_wait(tessel_socket s, const SocketWaker& waker, int timeout_ms);
void socket_close(tessel_socket s);
// The error code of the last failed socket call on this thread.
int socket_last_error();
// The error code that a receive reports after socket_wake.
int socket_shutdown_error();
