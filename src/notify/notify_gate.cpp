#include "notify/notify_gate.h"

#include <chrono>

#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_boundary.h"
#include "core/transport_api.h"
#include "notify/native_encoding.h"
#include "platform/timer_api.h"
#ifdef _WIN32
#include "platform/window_api.h"
#include "vimremote/vimremote.h"
#else
#include "core/added_transport.h"
#endif

namespace {

// How soon R's event loop looks again while something is left to do.
constexpr int idle_look_ms = 100;

// What the window messages run from R's event loop (their window's
// procedure) runs contained.
bool contained_call(void (*body)(void*), void* context) {
    return tessel_contained([body, context] { body(context); });
}


// A notification that no transport can carry (none was set up, or Stop
// released it) reaches no server.
ClientVerdict send_nowhere(const char* expression, const std::string& server_name) {
    if (server_name.empty()) {
        tessel_trace_unnamed(expression);
        return ClientVerdict::no_server;
    }
    tessel_trace_sent(expression, server_name);
    tessel_trace_result("");
    return ClientVerdict::unreachable;
}

}  // namespace

Notifier::Notifier(const NotifierSettings& settings)
#ifndef _WIN32
    : vim_routes_(settings.socket_protocol, settings.client_directory, neovim_)
#endif
{
    TESSEL_MAIN_THREAD_ONLY();
#ifdef _WIN32
    // The message window's procedure runs from R's event loop.
    window_set_boundary(contained_call);
    window_or_added_ = window_message_transport();
    transport_ = window_or_added_.get();
#else
    // The transport that the build added while it is chosen
    // (core/added_transport.h), else Vim's protocols.
    const AddedTransport added = added_transport();
    if (added != nullptr) window_or_added_ = added(contained_call);
    transport_ = window_or_added_ != nullptr ? window_or_added_.get()
                                              : static_cast<Transport*>(&vim_routes_);
#endif
    neovim_.start(tessel_native_encoding());
    std::string problem = transport_->start(tessel_native_encoding());
    if (!problem.empty()) tessel_attach_note(AttachNote::warning, "%s", problem.c_str());
    slots_.emplace([this](const std::string& name) -> Transport& { return route(name); },
                   settings.vim_wait_ms);
    if (!timer_install(settings.idle_look))
        tessel_attach_note(
            AttachNote::warning,
            "Error: Could not set up a timer of R's event loop, so what Vim is owed "
            "waits for the next command. [tessel]\n");
}

Notifier::~Notifier() {
    TESSEL_MAIN_THREAD_ONLY();
    timer_remove();
    // The answers awaited go before the transports that would bring them.
    slots_.reset();
    transport_->stop();
    neovim_.stop();
#ifdef _WIN32
    window_set_boundary(nullptr);
#endif
}

// Neovim's named pipes on Windows; every other name to the platform's
// transport (on POSIX Vim's protocols, which hand Neovims' sockets to
// Neovim's transport themselves).
Transport& Notifier::route(const std::string& server_name) {
#ifdef _WIN32
    if (server_name.rfind("\\\\.\\pipe\\", 0) == 0) return neovim_;
#else
    (void)server_name;
#endif
    return *transport_;
}

void Notifier::owe(const std::string& server_name, const Tidings& tidings) {
    TESSEL_MAIN_THREAD_ONLY();
    slots_->owe(server_name, tidings);
}

void Notifier::flush() {
    TESSEL_MAIN_THREAD_ONLY();
    if (flushing_) return;
    struct Flushing {
        bool& flag;
        explicit Flushing(bool& during) : flag(during) { flag = true; }
        ~Flushing() { flag = false; }
    } during(flushing_);
    if (slots_->flush()) timer_set(idle_look_ms);
}

ClientVerdict Notifier::request(const char* expression, const std::string& server_name) {
    TESSEL_MAIN_THREAD_ONLY();
    const bool queued = slots_->queue(server_name, expression);
    flush();
    return queued ? ClientVerdict::owed : ClientVerdict::no_server;
}

ClientVerdict tessel_vimclient(Notifier* notifier, const char* expression,
                               const std::string& server_name) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!phase_allows_notifications(link_state.phase)) return ClientVerdict::not_allowed;
    if (notifier == nullptr) return send_nowhere(expression, server_name);
    return notifier->request(expression, server_name);
}

ServerProbe tessel_probe_server(Notifier* notifier, const std::string& server_name,
                                int cap_ms) {
    TESSEL_MAIN_THREAD_ONLY();
    ServerProbe probe;
    probe.transport_ready = notifier != nullptr && phase_holds_transport(link_state.phase);
    if (!probe.transport_ready) return probe;
    Transport& used = notifier->route(server_name);
    const Deadline deadline(cap_ms);
    auto start = Deadline::Clock::now();
    probe.outcome = used.probe(server_name, deadline);
    probe.seconds = std::chrono::duration<double>(Deadline::Clock::now() - start).count();
    // Described after the request, which has learnt the socket's protocol,
    // within a cap of its own: a server that let the request wait its whole
    // wait has left the lookup no time of the first.
    probe.route = used.describe(server_name, Deadline(cap_ms).within(used.reach_wait_ms()));
    return probe;
}

DisplayProbe Notifier::probe_display(int cap_ms) {
    DisplayProbe probe;
#ifdef _WIN32
    (void)cap_ms;
    probe.state = "none";
#else
    using vimclient::X11Display;
    switch (vim_routes_.vim().display(Deadline(cap_ms), probe.names)) {
    case X11Display::unset: probe.state = "unset"; break;
    case X11Display::unopened: probe.state = "unopened"; break;
    case X11Display::no_answer: probe.state = "no_answer"; break;
    case X11Display::answered: probe.state = "answered"; break;
    }
#endif
    return probe;
}

void Notifier::at_exit() {
#ifndef _WIN32
    vim_routes_.vim().at_exit();
#endif
}

DisplayProbe tessel_probe_display(Notifier* notifier, int cap_ms) {
    TESSEL_MAIN_THREAD_ONLY();
    if (notifier != nullptr && phase_holds_transport(link_state.phase))
        return notifier->probe_display(cap_ms);
    DisplayProbe probe;
#ifdef _WIN32
    probe.state = "none";
#else
    probe.state = "not_started";
#endif
    return probe;
}
