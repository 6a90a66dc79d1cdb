#include "listener/listener.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/console.h"
#include "core/link_state.h"
#include "listener/commands.h"
#include "platform/socket_api.h"
#include "platform/thread_api.h"

namespace {

// One listener runs at a time; its buffers live as long as the library.
char receive_buffer[TESSEL_DATAGRAM_SIZE + 1];  // + the text's terminator
char reply_buffer[TESSEL_DATAGRAM_SIZE];

std::atomic<bool> stopping{false};

struct PortSearch {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool gave_up = false;
};

PortSearch& port_search() {
    static PortSearch* p = new PortSearch;
    return *p;
}

void port_search_ended(bool gave_up) {
    std::lock_guard<std::mutex> guard(port_search().lock);
    port_search().done = true;
    port_search().gave_up = gave_up;
    port_search().ended.notify_all();
}

void report_bind_outcome(int attempts_failed, int last_error, int port) {
    if (attempts_failed == 0 || link_state.settings.verbosity <= 0) return;
    if (attempts_failed == 1)
        tessel_print_error("tessel: bind failed once with error %d.\n",
                           last_error);
    else
        tessel_print_error(
            "tessel: bind failed %d times and the last error was %d.\n",
            attempts_failed, last_error);
    tessel_print_error("tessel: finally, bind to port %d was successful.\n",
                       port);
}

// Binds `sfd` to the first free port. Returns the port, or 0 when the
// thread must end; `gave_up` tells when every port was taken.
int bind_first_free_port(bool& gave_up) {
    int last_error = 0;
    for (int attempt = 0; attempt < TESSEL_PORT_ATTEMPTS; ++attempt) {
        int port = TESSEL_FIRST_PORT + attempt;
        sfd = socket_open_udp();
        if (sfd == TESSEL_NO_SOCKET) {
            tessel_print_error("Error: socket failed with error %d [tessel]\n",
                               socket_last_error());
            return 0;
        }
        int error = socket_bind_loopback(sfd, port);
        if (error == 0) {
            report_bind_outcome(attempt, last_error, port);
            return port;
        }
        last_error = error;
        if (link_state.settings.verbosity > 1)
            tessel_print_error("tessel: Could not bind to port %d [error  %d].\n",
                               port, error);
        // A failed attempt's socket is not used again.
        socket_close(sfd);
        sfd = TESSEL_NO_SOCKET;
    }
    if (link_state.settings.verbosity > 0)
        tessel_print_error(
            "tessel: bind failed %d times and the last error was %d.\n",
            TESSEL_PORT_ATTEMPTS, last_error);
    tessel_print_error("Error: Could not bind. [tessel]\n");
    gave_up = true;
    return 0;
}

void trace_received() {
    if (link_state.settings.verbosity <= 1) return;
    signed char code = static_cast<signed char>(receive_buffer[0]);
    const char* text = code < TRACE_CODE_BELOW ? receive_buffer + 1 : receive_buffer;
    tessel_print_error("Tessel Received: [%d] %s\n", code, text);
}

void serve() {
    for (;;) {
        std::memset(receive_buffer, 0, sizeof receive_buffer);
        std::memset(reply_buffer, 0, sizeof reply_buffer);
        std::strcpy(reply_buffer, REPLY_UNKNOWN);
        PeerAddress sender;
        long received = socket_receive(sfd, receive_buffer,
                                       TESSEL_DATAGRAM_SIZE, &sender);
        if (stopping) {
            tessel_print_error("tessel: recvfrom failed with error %d\n",
                               socket_shutdown_error());
            return;
        }
        if (received < 0) {
            tessel_print_error("tessel: recvfrom failed with error %d\n",
                               socket_last_error());
            return;
        }
        // Bound to 127.0.0.1, so only local senders reach it; anything else
        // gets no answer.
        if (!socket_peer_is_loopback(&sender)) continue;
        trace_received();
        if (received > TESSEL_DATAGRAM_SIZE)
            tessel_reply(reply_buffer, REPLY_TOO_LONG);
        else if (tessel_dispatch(receive_buffer, reply_buffer, sender))
            continue;
        tessel_send_reply(reply_buffer, sender);
    }
}

}  // namespace

void tessel_send_reply(const char* reply, const PeerAddress& to) {
    if (sfd == TESSEL_NO_SOCKET) return;
    std::size_t length = std::strlen(reply);
    long sent = socket_send_to(sfd, reply, length, &to);
    if (sent != static_cast<long>(length))
        tessel_print_error("Error sending response. [tessel]\n");
    if (link_state.settings.verbosity > 1) tessel_print_error("Tessel Sent: %s\n", reply);
}

extern "C" void tessel_listener(void*) {
    int error = socket_startup();
    if (error != 0) {
        tessel_print_error("WSAStartup failed with error %d\n", error);
        port_search_ended(false);
        return;
    }
    bool gave_up = false;
    int port = bind_first_free_port(gave_up);
    if (port != 0 && link_state.settings.verbosity > 1)
        tessel_print_error("tessel port: %d\n", port);
    port_search_ended(gave_up);
    if (port != 0) serve();
}

std::uintptr_t tessel_listener_start() {
    stopping = false;
    sfd = TESSEL_NO_SOCKET;
    {
        std::lock_guard<std::mutex> guard(port_search().lock);
        port_search().done = false;
        port_search().gave_up = false;
    }
    std::uintptr_t thread = thread_start(tessel_listener);
    if (thread == 0) return 0;
    std::unique_lock<std::mutex> guard(port_search().lock);
    port_search().ended.wait(guard, [] { return port_search().done; });
    return thread;
}

bool tessel_listener_gave_up_binding() {
    std::lock_guard<std::mutex> guard(port_search().lock);
    return port_search().gave_up;
}

void tessel_listener_stop(std::uintptr_t thread) {
    stopping = true;
    if (sfd != TESSEL_NO_SOCKET) socket_wake(sfd);
    thread_join(thread);
}
