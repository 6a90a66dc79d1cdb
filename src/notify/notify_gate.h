// The notification gate: every notification to Vim passes through here.
#pragma once

#include <Rinternals.h>

#include <string>

// Asks the Vim server `server` to evaluate `expression`, unless the library
// has not started or no server is named. A failed delivery detaches the
// Object Browser. Main thread only.
void tessel_vimclient(const char* expression, const std::string& server);

// How long a notification waits for the server's answer before it counts as
// failed (the tessel.vimwait option, in seconds, read at attach).
void tessel_set_notify_wait(int milliseconds);

// At Start, before the listener: chooses the transport and, for window
// messages, creates the message window and has R's event loop serve it.
void tessel_transport_start();
// At Stop, when Start set the transport up: releases it.
void tessel_transport_stop();

// .Call entry: the gate driven from R, tessel:::vim_notify(expression, server).
extern "C" SEXP tessel_notify(SEXP expression, SEXP server);
