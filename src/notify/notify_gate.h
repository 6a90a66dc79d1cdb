// The notification gate: every notification to Vim passes through here.
#pragma once

#include <Rinternals.h>

#include <string>

#include "platform/transport_api.h"

// Asks the Vim server `server_name` to evaluate `expression`, unless the
// library has not started or no server is named. A failed delivery (no such
// server, an error answer, or with window messages no answer within the
// wait) detaches the Object Browser; a busy server is sent nothing and stays
// attached. Main thread only.
void tessel_vimclient(const char* expression, const std::string& server_name);

// How long a notification waits for the server's answer before it counts as
// failed (the tessel.vimwait option, in seconds, read at attach).
void tessel_set_notify_wait(int milliseconds);

// The protocol of the user's socket Vim, "json" or "binary", or empty to
// tell it by the probe (the tessel.vimprotocol option, read at attach); the
// next Start hands it to the socket client. Windows has no socket Vims.
void tessel_set_socket_protocol(const std::string& protocol);

// R's session folder (tempdir()), read at attach: the next Start has the
// socket client make its own socket there. Windows needs none.
void tessel_set_client_directory(const std::string& directory);

// At Start, before the listener: chooses the transport and sets it up (for
// window messages, the message window that R's event loop serves, which
// announces R's native encoding).
void tessel_transport_start();
// At Stop, when Start set the transport up: releases it.
void tessel_transport_stop();

// What one request of the health check (tessel_check()) came to.
struct ServerProbe {
    bool transport_ready = false;  // false: Start set no transport up
    std::string route;             // how the name resolves, in words
    Outcome outcome;
    double seconds = 0;            // the request's round trip
};

// Asks `server_name` to evaluate the harmless "1" through the transport that
// a notification to it would take, every step within `cap_ms`, and tells how
// the name resolves. Unlike a notification it prints nothing and leaves the
// Object Browser's attachment alone. Main thread only.
ServerProbe tessel_probe_server(const std::string& server_name, int cap_ms);

// .Call entry: the gate driven from R, tessel:::vim_notify(expression, server).
extern "C" SEXP tessel_notify(SEXP expression, SEXP server);
