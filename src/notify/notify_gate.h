// The notification gate: every notification to Vim passes through here.
// What a server should be told is owed to it until it is delivered, and at
// most one notification is in flight to a server: its answer is read when
// it comes (by the next notification, or by R's event loop about every
// 100 ms while R is idle), and acted on then. A failed delivery (no such
// server, an error answer, or with window messages no answer within the
// wait) detaches the Object Browser and is said once; a busy server is sent
// nothing, stays attached and is tried again. Main thread only.
#pragma once

#include <Rinternals.h>

#include <string>
#include <vector>

#include "core/transport_api.h"
#include "notify/server_slots.h"
#include "notify/tidings.h"

// Owes the Vim server `server_name` what `tidings` tells (unless the library
// has not started); tessel_notify_flush() tells it.
void tessel_notify_owe(const std::string& server_name, const Tidings& tidings);
// Reads the answers that came and tells every server what it is owed, as
// far as it can now; what is left goes from R's event loop.
void tessel_notify_flush();

// What became of a request of tessel_vimclient().
enum class ClientVerdict {
    not_allowed,  // before Start: nothing done
    no_server,    // no server named: nothing sent
    unreachable,  // no transport carries it (none set up, or Stop released it)
    owed,         // owed, and sent now when nothing to that server is in flight
};

// Asks the Vim server `server_name` to evaluate `expression`, unless the
// library has not started or no server is named: owed like a notification,
// and sent now when nothing to that server is in flight. A request that is
// unreachable reaches no server: the caller detaches the Object Browser.
ClientVerdict tessel_vimclient(const char* expression, const std::string& server_name);

// The last failure of a notification, for the state report; empty when
// there was none since the Object Browser was last opened.
NotifyFailure tessel_notify_last_failure();

// At Start, before the listener: chooses the transport and sets it up (for
// window messages, the message window that R's event loop serves, which
// announces R's native encoding), with the servers' slots and the timer of
// R's event loop that tells what is owed.
//
// `answer_wait_ms` is how long a notification waits for the server's answer
// (the tessel.vimwait option): with window messages, within the send, after
// which it has failed; on the other transports, while it is in flight, after
// which it counts as delivered and frees the server's slot. The socket
// client is handed `socket_protocol`, the protocol of the user's socket Vim
// ("json" or "binary", or empty to tell it by the probe), and
// `client_directory`, R's session folder, where it makes its own socket.
// Windows has no socket Vims.
void tessel_transport_start(int answer_wait_ms, const std::string& socket_protocol,
                            const std::string& client_directory);
// At Stop, when Start set the transport up: releases it; what is owed or in
// flight is dropped.
void tessel_transport_stop();

// What one request of the health check (tessel_check()) came to.
struct ServerProbe {
    bool transport_ready = false;  // false: Start set no transport up
    std::string route;             // how the name resolves, in words
    Outcome outcome;
    double seconds = 0;            // the request's round trip
};

// Asks `server_name` to evaluate the harmless "1" through the transport that
// a notification to it would take (Transport::probe: every server the whole
// wait), every step within `cap_ms`, and then tells how the name resolves,
// within a cap of `cap_ms` again. Unlike a notification it prints nothing and
// leaves the Object Browser's attachment alone. Main thread only.
ServerProbe tessel_probe_server(const std::string& server_name, int cap_ms);

// What the health check learns of the X11 display: `state` is "unset",
// "unopened", "no_answer" or "answered" (then `names` are those in its Vim
// registry), "not_started" when Start set no transport up, and "none" where
// no Vim is reached through X11 (Windows). Every step within `cap_ms`; no Vim
// is sent anything. Main thread only.
struct DisplayProbe {
    std::string state;
    std::vector<std::string> names;
};
DisplayProbe tessel_probe_display(int cap_ms);

// .Call entry: the gate driven from R, tessel:::vim_notify(expression, server).
extern "C" SEXP tessel_notify(SEXP expression, SEXP server);
