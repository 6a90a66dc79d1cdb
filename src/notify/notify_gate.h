// The notification gate: every notification to Vim passes through the one
// Notifier that Start makes and Stop releases. What a server should be told
// is owed to it until it is delivered, and at most one notification is in
// flight to a server: its answer is read when it comes (by the next
// notification, or by R's event loop about every 100 ms while R is idle),
// and acted on then. A failed delivery (no such server, an error answer, or
// with window messages no answer within the wait) detaches the Object
// Browser and is said once; a busy server is sent nothing, stays attached
// and is tried again. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/transport_api.h"
#include "neovim/neovim_transport.h"
#include "notify/server_slots.h"
#include "notify/tidings.h"
#include "platform/timer_api.h"
#ifndef _WIN32
#include "notify/vim_routes.h"
#endif

// What became of a request of tessel_vimclient().
enum class ClientVerdict {
    not_allowed,  // before Start: nothing done
    no_server,    // no server named: nothing sent
    unreachable,  // no transport carries it (none set up, or Stop released it)
    owed,         // owed, and sent now when nothing to that server is in flight
};

// What one request of the health check came to.
struct ServerProbe {
    bool transport_ready = false;  // false: Start set no transport up
    std::string route;             // how the name resolves, in words
    Outcome outcome;
    double seconds = 0;            // the request's round trip
};

// What the health check learns of the X11 display: `state` is "unset",
// "unopened", "no_answer" or "answered" (then `names` are those in its Vim
// registry), "not_started" when Start set no transport up, and "none" where
// no Vim is reached through X11 (Windows).
struct DisplayProbe {
    std::string state;
    std::vector<std::string> names;
};

// What Start hands the notifier. `vim_wait_ms` is how long a notification
// waits for the server's answer (the tessel.vimwait option): with window
// messages, within the send, after which it has failed; on the other
// transports, while it is in flight, after which it counts as delivered and
// frees the server's slot. The socket client is handed `socket_protocol`,
// the protocol of the user's socket Vim ("json" or "binary", or empty to
// tell it by the probe), and `client_directory`, R's session folder, where
// it makes its own socket; Windows has no socket Vims. `idle_look` is what
// R's event loop calls when the timer set for what is left comes due: it
// reaches this notifier through the link and calls flush().
struct NotifierSettings {
    int vim_wait_ms = 5000;
    std::string socket_protocol;
    std::string client_directory;
    timer_callback idle_look = nullptr;
};

class Notifier {
public:
    // Chooses the transport and sets it up (for window messages, the message
    // window that R's event loop serves, which announces R's native
    // encoding), with the servers' slots and the timer of R's event loop.
    explicit Notifier(const NotifierSettings& settings);
    // Releases the transport; what is owed or in flight is dropped.
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Owes the Vim server `server_name` what `tidings` tells; flush() tells
    // it.
    void owe(const std::string& server_name, const Tidings& tidings);
    // Reads the answers that came and tells every server what it is owed, as
    // far as it can now; what is left goes from R's event loop.
    void flush();
    // Owes `server_name` the request to evaluate `expression`, sent now when
    // nothing to that server is in flight: owed, or no_server when no server
    // is named.
    ClientVerdict request(const char* expression, const std::string& server_name);

    // The last failure of a notification, for the state report; empty when
    // there was none since the Object Browser was last opened.
    NotifyFailure last_failure() const { return slots_->last_failure(); }

    // The transport that reaches `server_name`.
    Transport& route(const std::string& server_name);
    // Whether $DISPLAY opens and answers within `cap_ms`, and the names in
    // its registry: "unset", "unopened", "no_answer" or "answered"; "none"
    // where no Vim is reached through X11 (Windows).
    DisplayProbe probe_display(int cap_ms);
    // R quits without Stop: what would outlast the process (the binary
    // protocol's own socket) is removed.
    void at_exit();

private:
    NeovimTransport neovim_;
#ifndef _WIN32
    // Vim's protocols, handing Neovims' sockets to Neovim's transport.
    VimRoutes vim_routes_;
#endif
    // Window messages on Windows; on POSIX the transport that the build
    // added, while it is chosen; else null.
    std::unique_ptr<Transport> window_or_added_;
    // The transport of every name but Neovim's pipes: window_or_added_, or
    // on POSIX without it vim_routes_.
    Transport* transport_;
    // What each server is owed and what is in flight to it; emptied before
    // the transports stop, since its answers awaited refer to them.
    std::optional<ServerSlots> slots_;
    // Whether a flush runs: R's event loop does not run inside one, but a
    // failure may end it part way.
    bool flushing_ = false;
};

// Asks the Vim server `server_name` to evaluate `expression` through
// `notifier` (null before a Start set one up, or after Stop), unless the
// library has not started or no server is named. A request that is
// unreachable reaches no server: the caller detaches the Object Browser.
ClientVerdict tessel_vimclient(Notifier* notifier, const char* expression,
                               const std::string& server_name);

// Asks `server_name` to evaluate the harmless "1" through the transport that
// a notification to it would take (Transport::probe: every server the whole
// wait), every step within `cap_ms`, and then tells how the name resolves,
// within a cap of `cap_ms` again. Unlike a notification it prints nothing
// and leaves the Object Browser's attachment alone. Not ready without a
// notifier.
ServerProbe tessel_probe_server(Notifier* notifier, const std::string& server_name,
                                int cap_ms);

// Whether $DISPLAY opens and answers within `cap_ms`, and the names in its
// registry; "not_started" without a notifier. No Vim is sent anything.
DisplayProbe tessel_probe_display(Notifier* notifier, int cap_ms);
