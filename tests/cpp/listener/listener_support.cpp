#include "listener_support.h"

#include <chrono>
#include <thread>
#include <vector>

HeldPorts::HeldPorts(int first, int count) {
    for (int port = first; port < first + count; ++port) {
        tessel_socket s = socket_open_udp();
        // Stops at the first port it cannot take, so held() may be below count; the sockets
        // already held stay held.
        if (s == TESSEL_NO_SOCKET) return;
        if (socket_bind_loopback(s, port) != 0) {
            socket_close(s);
            return;
        }
        sockets_.push_back(s);
    }
}

HeldPorts::~HeldPorts() {
    for (tessel_socket s : sockets_) socket_close(s);
}

RunningListener::RunningListener(int verbosity) {
    link_state.settings.verbosity = verbosity;
#if defined(_WIN32)
    // Wine names no owner of a UDP socket, so the check would be off with a
    // console line; these tests are about the endpoint.
    const bool check_sender = false;
#else
    const bool check_sender = true;
#endif
    forget_printed_messages();
    ListenerStart started = listener_.start(SessionKey{}, false, check_sender, jobs_);
    thread_ = started.thread;
    port_ = started.port;
    gave_up_binding_ = started.gave_up_binding;
}

RunningListener::~RunningListener() { stop(); }

void RunningListener::stop() {
    listener_.stop();
    thread_ = 0;
}

void RunningListener::join_ended() {
    for (int waited_ms = 0; printed_messages().empty() && waited_ms < 5000; waited_ms += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    sfd = TESSEL_NO_SOCKET;
    stop();
}

Client::Client() : s_(socket_open_udp()) {}

Client::~Client() { socket_close(s_); }

void Client::send(int port, const std::string& datagram) {
    socket_send_loopback(s_, datagram.data(), datagram.size(), port);
}

bool Client::receive(std::string* datagram, int* port) {
    if (socket_wait_readable(s_, 5000) != 1) return false;
    // Larger than any UDP payload, so no datagram is cut short.
    std::vector<char> buffer(65536);
    PeerAddress from;
    long n = socket_receive(s_, buffer.data(), buffer.size(), &from);
    // Zero is an empty datagram and counts as received.
    if (n < 0) return false;
    datagram->assign(buffer.data(), static_cast<std::size_t>(n));
    *port = (from.bytes[2] << 8) | from.bytes[3];  // sin_port, network order
    return true;
}

bool Client::has_more(int ms) { return socket_wait_readable(s_, ms) == 1; }
