// Winsock 2 for the loopback UDP endpoint.
//
// Every open socket holds its own reference on Winsock (WSAStartup when it
// is opened, WSACleanup when it is closed), so the peer client works in an R
// whose listener never ran; socket_startup/socket_cleanup are the listener's
// own balanced pair on top of that.
//
// A blocking recvfrom is not reliably ended by shutdown on Windows, so a
// receive waits in short select() slices and gives up once socket_wake has
// marked its socket; the socket stays open until socket_close.
#include "platform/socket_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>

#include <atomic>
#include <cstring>

const tessel_socket TESSEL_NO_SOCKET = INVALID_SOCKET;

namespace {

// How often a waiting receive looks whether it was woken.
constexpr long WAKE_CHECK_MS = 50;

// The listener's socket once Stop has woken it. Only that one socket is
// ever woken; closing it clears the mark.
std::atomic<SOCKET> woken_socket{INVALID_SOCKET};

// The listener's successful socket_startup calls not yet balanced.
std::atomic<int> startups{0};

// With this on (Windows' default), a reply sent to a peer that has gone
// makes the socket's next receive fail with WSAECONNRESET, which would end
// the listener.
void ignore_unreachable_peers(SOCKET s) {
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0,
             &returned, nullptr, nullptr);
}

}  // namespace

int socket_startup() {
    WSADATA data;
    int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error == 0) ++startups;
    return error;
}

void socket_cleanup() {
    int held = startups.load();
    while (held > 0 && !startups.compare_exchange_weak(held, held - 1)) {
    }
    if (held > 0) WSACleanup();
}

tessel_socket socket_open_udp() {
    WSADATA data;
    int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) {
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        WSACleanup();
        WSASetLastError(error);
        return INVALID_SOCKET;
    }
    // Not inherited by processes that R starts, which would keep the port.
    SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    ignore_unreachable_peers(s);
    return s;
}

int socket_bind_loopback(tessel_socket s, int port) {
    PeerAddress address = socket_loopback_peer(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(address.bytes), address.length) == 0)
        return 0;
    return WSAGetLastError();
}

int socket_local_port(tessel_socket s) {
    sockaddr_in address;
    int length = sizeof address;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

long socket_receive(tessel_socket s, char* buffer, std::size_t capacity,
                    PeerAddress* from) {
    static_assert(sizeof(sockaddr_in) == sizeof from->bytes,
                  "an IPv4 socket address is 16 bytes");
    from->length = 0;
    from->interface_index = 0;
    for (;;) {
        if (woken_socket.load() == s) {
            WSASetLastError(WSAESHUTDOWN);
            return -1;
        }
        int ready = socket_wait_readable(s, WAKE_CHECK_MS);
        if (ready < 0) return -1;
        if (ready > 0) break;
    }
    int length = sizeof from->bytes;
    int n = ::recvfrom(s, buffer, static_cast<int>(capacity), 0,
                       reinterpret_cast<sockaddr*>(from->bytes), &length);
    from->length = length;
    if (n != SOCKET_ERROR) return n;
    // A cut datagram: the buffer holds its first `capacity` bytes, but
    // Winsock does not tell the whole length, only that there was more.
    if (WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(capacity) + 1;
    return -1;
}

long socket_receive_waiting(tessel_socket s, char* buffer, std::size_t capacity,
                            PeerAddress* from) {
    from->length = 0;
    from->interface_index = 0;
    int ready = socket_wait_readable(s, 0);
    if (ready < 0) return -1;
    if (ready == 0) return SOCKET_NONE_WAITING;
    return socket_receive(s, buffer, capacity, from);
}

long socket_send_to(tessel_socket s, const char* data, std::size_t length,
                    const PeerAddress* to) {
    int n = ::sendto(s, data, static_cast<int>(length), 0,
                     reinterpret_cast<const sockaddr*>(to->bytes), to->length);
    return n == SOCKET_ERROR ? -1 : n;
}

int socket_wait_readable(tessel_socket s, int timeout_ms) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int n = ::select(0, &readable, nullptr, nullptr, &timeout);
    return n == SOCKET_ERROR ? -1 : (n == 0 ? 0 : 1);
}

void socket_wake(tessel_socket s) {
    woken_socket = s;
    ::shutdown(s, SD_BOTH);
}

bool socket_waker_open(SocketWaker& waker) {
    HANDLE signal = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    WSAEVENT watch = WSACreateEvent();
    if (signal == nullptr || watch == WSA_INVALID_EVENT) {
        if (signal != nullptr) CloseHandle(signal);
        if (watch != WSA_INVALID_EVENT) WSACloseEvent(watch);
        return false;
    }
    waker.signal = reinterpret_cast<std::intptr_t>(signal);
    waker.watch = reinterpret_cast<std::intptr_t>(watch);
    return true;
}

void socket_waker_signal(const SocketWaker& waker) {
    if (waker.signal != -1) SetEvent(reinterpret_cast<HANDLE>(waker.signal));
}

void socket_waker_close(SocketWaker& waker) {
    if (waker.signal != -1) CloseHandle(reinterpret_cast<HANDLE>(waker.signal));
    if (waker.watch != -1) WSACloseEvent(reinterpret_cast<WSAEVENT>(waker.watch));
    waker = SocketWaker{};
}

// The socket's readiness sets the waker's second event (which leaves the
// socket non-blocking: it is read only once it is ready); both are waited
// for together.
SocketWait socket_wait(tessel_socket s, const SocketWaker& waker, int timeout_ms) {
    WSAEVENT watch = reinterpret_cast<WSAEVENT>(waker.watch);
    if (WSAEventSelect(s, watch, FD_READ) != 0) return SocketWait::failure;
    // A datagram that came before the selection sets no event: look first.
    int ready = socket_wait_readable(s, 0);
    if (ready != 0) return ready > 0 ? SocketWait::datagram : SocketWait::failure;
    HANDLE events[2] = {reinterpret_cast<HANDLE>(waker.signal), watch};
    DWORD waited = WaitForMultipleObjects(2, events, FALSE,
                                          timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    WSAResetEvent(watch);
    if (waited == WAIT_OBJECT_0) return SocketWait::woken;
    if (waited == WAIT_OBJECT_0 + 1) return SocketWait::datagram;
    return waited == WAIT_TIMEOUT ? SocketWait::timeout : SocketWait::failure;
}

void socket_close(tessel_socket s) {
    if (s == INVALID_SOCKET) return;
    SOCKET woken = s;
    woken_socket.compare_exchange_strong(woken, INVALID_SOCKET);
    ::closesocket(s);
    WSACleanup();  // the reference that socket_open_udp took
}

int socket_last_error() { return WSAGetLastError(); }

int socket_shutdown_error() { return WSAESHUTDOWN; }
