#include "notify/notify_gate.h"

#include <chrono>

#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_boundary.h"
#include "core/transport_api.h"
#include "notify/native_encoding.h"
#include "neovim/neovim_transport.h"
#include "platform/timer_api.h"
#ifdef _WIN32
#include "platform/window_api.h"
#include "vimremote/vimremote.h"
#else
#include "core/added_transport.h"
#include "vimclient/vim_client_api.h"
#endif

namespace {
// The transport that the latest Start chose, kept after Stop (which releases
// what it holds); null before a Start reached it.
Transport* transport = nullptr;
// What each server is owed and what is in flight to it, from the transport's
// start to its stop. An R that quits runs no Stop, and its answers awaited
// refer to the clients' own tables, which the process may already have
// destroyed as it exits: then the slots are left to the process's end.
ServerSlots* slots = nullptr;
// How soon R's event loop looks again while something is left to do.
constexpr int idle_look_ms = 100;

// What the window messages run from R's event loop (their window's
// procedure) runs contained.
bool contained_call(void (*body)(void*), void* context) {
    return tessel_contained([body, context] { body(context); });
}

// Window messages on Windows; on POSIX Vim's own protocols, or the
// transport that the build added while it is chosen (core/added_transport.h).
Transport& platform_transport() {
#ifdef _WIN32
    return window_message_transport();
#else
    const AddedTransport added = added_transport();
    Transport* chosen = added != nullptr ? added(contained_call) : nullptr;
    return chosen != nullptr ? *chosen : vim_protocols_transport();
#endif
}

// Neovim's named pipes on Windows; every other name to the platform's
// transport (on POSIX that routes the sockets of Neovims itself). Null
// before a Start chose a transport.
Transport* transport_for(const std::string& server_name) {
    if (transport == nullptr) return nullptr;
#ifdef _WIN32
    if (server_name.rfind("\\\\.\\pipe\\", 0) == 0) return &neovim_transport();
#else
    (void)server_name;
#endif
    return transport;
}

// Reads the answers and tells what is owed, once at a time: R's event loop
// does not run inside it, but a failure may end it part way.
void flush_slots() {
    static bool flushing = false;
    if (slots == nullptr || flushing) return;
    struct Flushing {
        Flushing() { flushing = true; }
        ~Flushing() { flushing = false; }
    } during;
    if (slots->flush()) timer_set(idle_look_ms);
}

// A notification that no transport can carry (none was set up, or Stop
// released it) reaches no server.
ClientVerdict send_nowhere(const char* expression, const std::string& server_name) {
    const int verbosity = link_state.settings.verbosity;
    if (verbosity > 2)
        tessel_print_output("tessel_client(%s): '%s'\n", expression, server_name.c_str());
    if (server_name.empty()) {
        if (verbosity > 3)
            tessel_print_error(
                "tessel_vimclient() called although Vim servername is undefined\n");
        return ClientVerdict::no_server;
    }
    if (verbosity > 3) tessel_print_output("Remoteexpr result: \n");
    return ClientVerdict::unreachable;
}

}  // namespace

void tessel_transport_start(int answer_wait_ms, const std::string& socket_protocol,
                            const std::string& client_directory) {
    TESSEL_MAIN_THREAD_ONLY();
#ifdef _WIN32
    // The message window's procedure runs from R's event loop.
    window_set_boundary(contained_call);
#endif
    transport = &platform_transport();
    neovim_transport().start(tessel_native_encoding());
#ifndef _WIN32
    vim_protocols_route_neovim(&neovim_transport());
    vim_protocols_name_socket_protocol(socket_protocol);
    vim_protocols_place_own_socket(client_directory);
#else
    (void)socket_protocol;
    (void)client_directory;
#endif
    std::string problem = transport->start(tessel_native_encoding());
    if (!problem.empty()) tessel_attach_note(AttachNote::warning, "%s", problem.c_str());
    delete slots;
    slots = new ServerSlots(transport_for, answer_wait_ms);
    if (!timer_install(tessel_contained_callback<flush_slots>))
        tessel_attach_note(
            AttachNote::warning,
            "Error: Could not set up a timer of R's event loop, so what Vim is owed "
            "waits for the next command. [tessel]\n");
}

void tessel_transport_stop() {
    TESSEL_MAIN_THREAD_ONLY();
    timer_remove();
    // The answers awaited go before the transports that would bring them.
    delete slots;
    slots = nullptr;
    if (transport != nullptr) transport->stop();
#ifndef _WIN32
    vim_protocols_route_neovim(nullptr);
#endif
    neovim_transport().stop();
#ifdef _WIN32
    window_set_boundary(nullptr);
#endif
}

void tessel_notify_owe(const std::string& server_name, const Tidings& tidings) {
    TESSEL_MAIN_THREAD_ONLY();
    if (slots != nullptr && phase_allows_notifications(link_state.phase))
        slots->owe(server_name, tidings);
}

void tessel_notify_flush() {
    TESSEL_MAIN_THREAD_ONLY();
    if (phase_allows_notifications(link_state.phase)) flush_slots();
}

ClientVerdict tessel_vimclient(const char* expression, const std::string& server_name) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!phase_allows_notifications(link_state.phase)) return ClientVerdict::not_allowed;
    if (slots == nullptr) return send_nowhere(expression, server_name);
    const bool queued = slots->queue(server_name, expression);
    flush_slots();
    return queued ? ClientVerdict::owed : ClientVerdict::no_server;
}

NotifyFailure tessel_notify_last_failure() {
    return slots != nullptr ? slots->last_failure() : NotifyFailure();
}

ServerProbe tessel_probe_server(const std::string& server_name, int cap_ms) {
    TESSEL_MAIN_THREAD_ONLY();
    ServerProbe probe;
    Transport* used = transport_for(server_name);
    probe.transport_ready = used != nullptr && phase_holds_transport(link_state.phase);
    if (!probe.transport_ready) return probe;
    const Deadline deadline(cap_ms);
    auto start = Deadline::Clock::now();
    probe.outcome = used->probe(server_name, deadline);
    probe.seconds = std::chrono::duration<double>(Deadline::Clock::now() - start).count();
    // Described after the request, which has learnt the socket's protocol,
    // within a cap of its own: a server that let the request wait its whole
    // wait has left the lookup no time of the first.
    probe.route = used->describe(server_name, Deadline(cap_ms));
    return probe;
}

DisplayProbe tessel_probe_display(int cap_ms) {
    TESSEL_MAIN_THREAD_ONLY();
    DisplayProbe probe;
#ifdef _WIN32
    (void)cap_ms;
    probe.state = "none";
#else
    if (transport == nullptr || !phase_holds_transport(link_state.phase)) {
        probe.state = "not_started";
        return probe;
    }
    switch (vim_protocols_display(Deadline(cap_ms), probe.names)) {
    case X11Display::unset: probe.state = "unset"; break;
    case X11Display::unopened: probe.state = "unopened"; break;
    case X11Display::no_answer: probe.state = "no_answer"; break;
    case X11Display::answered: probe.state = "answered"; break;
    }
#endif
    return probe;
}

static bool is_single_string(SEXP value) {
    return TYPEOF(value) == STRSXP && XLENGTH(value) == 1 &&
           STRING_ELT(value, 0) != NA_STRING;
}

SEXP tessel_notify(SEXP expression, SEXP server) {
    if (!is_single_string(expression) || !is_single_string(server))
        Rf_error("expression and server must each be one string");
    if (tessel_vimclient(R_CHAR(STRING_ELT(expression, 0)), R_CHAR(STRING_ELT(server, 0))) ==
        ClientVerdict::unreachable)
        link_state.browser_open.store(0);
    return R_NilValue;
}
