// A byte stream to a local server that is kept open across notifications:
// a Unix-domain stream socket on POSIX, a named pipe ("\\.\pipe\...") on
// Windows. Nothing here blocks: every wait is bounded by what the caller
// gives, and a write to a server that went away raises no signal.
#pragma once

#include <cstddef>
#include <string>

#include "platform/deadline.h"

struct LocalStream;  // the platform's connection

enum class StreamOpen {
    connected,
    gone,          // nobody serves that address (no such file or pipe, refused)
    busy,          // the server takes no connection now (full backlog, pipe busy)
    another_user,  // the server runs as another user: not connected
};

// Connects to the server at `address` within the deadline's one-time steps;
// `stream` is set when connected.
StreamOpen stream_connect(const std::string& address, const Deadline& deadline,
                          LocalStream*& stream);

enum class StreamWrite {
    whole,        // every byte went
    would_block,  // none went: the server reads nothing now
    cut,          // some went: the stream's framing is lost, close it
    gone,         // the server closed its end
};

StreamWrite stream_write(LocalStream* stream, const std::string& bytes);

enum class StreamRead {
    data,     // bytes were appended
    nothing,  // nothing waits now
    gone,     // the server closed its end
};

// Appends at most `limit` bytes of what waits now, without waiting.
StreamRead stream_read(LocalStream* stream, std::string& into, std::size_t limit);

// Waits until something can be read (or the end is seen), at most `wait_ms`
// (0: only looks). False when the time passed first.
bool stream_wait_readable(LocalStream* stream, int wait_ms);

void stream_close(LocalStream* stream);
