// Vim's own client-server protocols, where a Vim server is no window: on
// POSIX, X11 properties and Vim's socket server (its JSON protocol and the
// older binary one). Windows reaches Vim through window messages
// (vimremote/vimremote.h).
#pragma once

#include <string>
#include <vector>

#include "core/transport_api.h"

// The POSIX transport of notifications. A request is delivered once it is
// written whole to Vim's socket (each request its own connection) or
// appended to Vim's Comm property on X11; its answer is read later from what
// the send left pending. A socket that proves to be a Neovim's gets nothing
// more than the probe: the send says Delivery::neovim with the socket's path
// as its text, and Neovim's own transport is to take the request. Stop
// closes the display connection and the client's own socket, and drops
// every answer still awaited.
Transport& vim_protocols_transport();

// What was learnt of the socket at `path` no longer holds (a Neovim there
// could not be reached): the next request probes it anew.
void vim_protocols_forget_socket(const std::string& path);

// The protocol that the user names for their socket Vim (the option
// tessel.vimprotocol): "json" or "binary", or empty to tell it by the probe
// alone. A socket that answers the probe is what its answer says; one that
// stays silent is taken for the named protocol.
void vim_protocols_name_socket_protocol(const std::string& protocol);

// The folder in which the binary protocol's client makes its own private
// folder and socket, where Vim sends its answers: R's session folder
// (tempdir()). Unnamed, or too long for a socket's path, it is /tmp.
void vim_protocols_place_own_socket(const std::string& directory);

// What $DISPLAY comes to, for the health check.
enum class X11Display {
    unset,      // DISPLAY is not set or empty
    unopened,   // no display of that name, or it refused us
    no_answer,  // it took the connection but did not answer in time
    answered,   // it answered: the names in its Vim registry were read
};

// Whether $DISPLAY opens and answers within `deadline`, and the names in its
// registry (in registry order; a Vim that ended without removing its entry
// stays there). Sends no Vim anything. Main thread only.
X11Display vim_protocols_display(const Deadline& deadline, std::vector<std::string>& names);
