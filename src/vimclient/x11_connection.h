// A connection to an X11 display: the display name, the socket, the
// MIT-MAGIC-COOKIE-1 from the Xauthority file, and the connection set-up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vimclient/x11_wire.h"

namespace vimclient {

// Where a display name points.
struct X11Address {
    std::string path;  // a socket path named in full ("/…:0"), or empty
    std::string host;  // empty or "unix": the local socket; else TCP
    std::string number;  // the display number, as written
};

// Parses ":N[.S]", "unix:N", "host:N", "[v6]:N" and a full socket path;
// false for a name of none of these forms.
bool x11_parse_display(const std::string& name, X11Address& address);

// The MIT-MAGIC-COOKIE-1 of `address` in the Xauthority file `file`, for a
// connection to the local host (`local`) or to the network address `peer`
// (4 or 16 bytes); empty when there is none.
std::string x11_cookie(const std::string& file, const X11Address& address,
                       bool local, const std::string& peer);

// What the server told at set-up.
struct X11Server {
    X11Wire wire;
    std::uint32_t id_base = 0;
    std::uint32_t id_mask = 0;
    std::uint32_t root = 0;  // of screen 0
    std::size_t max_request_bytes = 0;
};

enum class X11Open {
    opened,
    absent,     // no such display, or it refused us
    no_answer,  // it took the connection but did not finish set-up in time
};

// Connects to the display `name` and completes set-up by `end_ms`.
X11Open x11_open(const std::string& name, long long end_ms, X11Server& server);

}  // namespace vimclient
