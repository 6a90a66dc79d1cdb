// BSD sockets for the loopback UDP endpoint.
#include "platform/socket_api.h"
#include "platform/posix/posix_features.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/uio.h>
#include <sys/socket.h>
#include <unistd.h>

// Wraps the socket calls of the loopback UDP endpoint, and a pipe through which another thread can
// end a wait. A socket is opened, bound and then read, either directly or after a wait on the
// socket alone or on socket and pipe together. Receiving, sending and waiting start again when a
// signal interrupts them. Failed receives and sends leave their cause in errno, which must be read
// before another system call changes it.
const tessel_socket TESSEL_NO_SOCKET = -1;

int socket_startup() { return 0; }
void socket_cleanup() {}

tessel_socket socket_open_udp() {
    return posix::open_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP, posix::Blocking::yes);
}

// Returns the errno value itself, not -1. When the port bound is 0 the system picks a free one,
// which socket_local_port then reads back.
int socket_bind_loopback(tessel_socket s, int port) {
    PeerAddress address = socket_loopback_peer(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0)
        return 0;
    return errno;
}

int socket_local_port(tessel_socket s) {
    sockaddr_in address;
    socklen_t length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

namespace {

// The interface index that IP_PKTINFO attached to a received datagram.
int received_interface(msghdr& message) {
    // The system attaches this only after IP_PKTINFO was set on the socket, as SenderCheck::open
    // does; without it the index is 0.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
#if defined(IP_PKTINFO)
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            return info.ipi_ifindex;
        }
#endif
    }
    return 0;
}

}  // namespace

namespace {

// The result can exceed the capacity: a 2000-byte datagram read into 1500 bytes returns 2000 with
// 1500 stored, so a caller must compare the two.
long receive_with(tessel_socket s, char* buffer, std::size_t capacity, PeerAddress* from,
                  int flags) {
    static_assert(sizeof(sockaddr_in) == sizeof from->bytes,
                  "an IPv4 socket address is 16 bytes");
    iovec data = {buffer, capacity};
    alignas(cmsghdr) char control[64];
    msghdr message;
    std::memset(&message, 0, sizeof message);
    message.msg_name = from->bytes;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    ssize_t n;
    do {
        // recvmsg takes both lengths as room available and overwrites them with what it used, so
        // each attempt sets them again.
        message.msg_namelen = sizeof from->bytes;
        message.msg_controllen = sizeof control;
        // MSG_TRUNC reports the datagram's whole length when it was cut.
        n = ::recvmsg(s, &message, MSG_TRUNC | flags);
    } while (n < 0 && errno == EINTR);
    from->length = static_cast<int>(message.msg_namelen);
    from->interface_index = n < 0 ? 0 : received_interface(message);
    return static_cast<long>(n);
}

}  // namespace

long socket_receive(tessel_socket s, char* buffer, std::size_t capacity,
                    PeerAddress* from) {
    return receive_with(s, buffer, capacity, from, 0);
}

long socket_receive_waiting(tessel_socket s, char* buffer, std::size_t capacity,
                            PeerAddress* from) {
    // The socket itself is blocking; the flag makes just this one call return at once.
    long n = receive_with(s, buffer, capacity, from, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return SOCKET_NONE_WAITING;
    return n;
}

long socket_send_to(tessel_socket s, const char* data, std::size_t length,
                    const PeerAddress* to) {
    ssize_t n;
    do {
        n = ::sendto(s, data, length, 0,
                     reinterpret_cast<const sockaddr*>(to->bytes),
                     static_cast<socklen_t>(to->length));
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

int socket_wait_readable(tessel_socket s, int timeout_ms) {
    pollfd entry = {s, POLLIN, 0};
    int n;
    do {
        n = ::poll(&entry, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : (n == 0 ? 0 : 1);
}

// Shutting down instead of closing keeps the descriptor number taken, so a thread still using it
// cannot hit an unrelated file that got the same number.
void socket_wake(tessel_socket s) { ::shutdown(s, SHUT_RDWR); }

bool socket_waker_open(SocketWaker& waker) {
    int ends[2];
    if (::pipe(ends) != 0) return false;
    // Both ends must not block: socket_wait reads until the pipe is empty, and a signal must
    // return even when the pipe is full.
    for (int fd : ends) {
        posix::set_non_blocking(fd);
        posix::set_close_on_exec(fd);
    }
    waker.watch = ends[0];
    waker.signal = ends[1];
    return true;
}

void socket_waker_signal(const SocketWaker& waker) {
    if (waker.signal < 0) return;
    char byte = 1;
    ssize_t n;
    // A full pipe holds signals enough.
    do {
        n = ::write(static_cast<int>(waker.signal), &byte, 1);
    } while (n < 0 && errno == EINTR);
}

void socket_waker_close(SocketWaker& waker) {
    for (std::intptr_t fd : {waker.signal, waker.watch})
        if (fd >= 0) ::close(static_cast<int>(fd));
    waker = SocketWaker{};
}

SocketWait socket_wait(tessel_socket s, const SocketWaker& waker, int timeout_ms) {
    pollfd entries[2] = {{s, POLLIN, 0}, {static_cast<int>(waker.watch), POLLIN, 0}};
    int n;
    do {
        n = ::poll(entries, 2, timeout_ms);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return SocketWait::failure;
    // The waker goes before a datagram, which stays queued for the next wait. Draining the pipe
    // merges signals: three bytes written before this point give one woken, and none is left to
    // end a later wait.
    if (entries[1].revents != 0) {
        char bytes[64];
        while (::read(static_cast<int>(waker.watch), bytes, sizeof bytes) > 0) {
        }
        return SocketWait::woken;
    }
    return n == 0 ? SocketWait::timeout : SocketWait::datagram;
}

void socket_close(tessel_socket s) {
    if (s >= 0) ::close(s);
}

int socket_last_error() { return errno; }

int socket_shutdown_error() { return ESHUTDOWN; }
