// Connecting to a Unix-domain stream socket of our own user: Vim's socket
// clients and the kept-open byte stream (stream_posix.cpp) connect through
// it.
#pragma once

#include <string>

// What connecting to a local socket came to.
enum class LocalConnect {
    connected,
    another_user,    // the process that listens runs as another user
    busy,            // its backlog is full: the server lives but takes none now
    nobody_listens,  // a socket file whose server is gone
    unreachable,     // no such socket, or a path too long for one
};

// A connected, non-blocking stream socket to `path`, or -1 with the reason
// in `result`. A socket of another user's, at a path we were given or in a
// directory others can write, must not receive our requests, so it counts
// as not connected. `listener` is the pid of the process that listens there,
// 0 where the system does not tell.
int local_socket_connect(const std::string& path, LocalConnect& result, long& listener);
