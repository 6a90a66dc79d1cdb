// A UDP socket of the test's own, bound to a free port of 127.0.0.1 (port 0
// when binding failed), closed at the end of its scope.
#pragma once

#include "platform/socket_api.h"

struct BoundSocket {
    tessel_socket s = socket_open_udp();
    int port = 0;
    BoundSocket() {
        if (socket_bind_loopback(s, 0) == 0) port = socket_local_port(s);
    }
    ~BoundSocket() { socket_close(s); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
};
