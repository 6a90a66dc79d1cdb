// The kept-open byte stream on POSIX: a non-blocking Unix-domain stream
// socket, connected with the own-user check (local_socket.h).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/local_socket.h"
#include "platform/posix/posix_features.h"
#include "platform/stream_api.h"

struct LocalStream {
    int fd;
};

// A Unix socket connects at once or not at all, so the deadline is not
// waited on here (a Windows pipe may wait for a free instance).
StreamOpen stream_connect(const std::string& address, const Deadline&,
                          LocalStream*& stream) {
    LocalConnect result = LocalConnect::unreachable;
    long listener = 0;
    int fd = local_socket_connect(address, result, listener);
    if (fd >= 0) {
        stream = new LocalStream{fd};
        return StreamOpen::connected;
    }
    if (result == LocalConnect::another_user) return StreamOpen::another_user;
    if (result == LocalConnect::busy) return StreamOpen::busy;
    return StreamOpen::gone;
}

StreamWrite stream_write(LocalStream* stream, const std::string& bytes) {
    ssize_t sent;
    do {
        sent = posix::send(stream->fd, bytes.data(), bytes.size());
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(bytes.size())) return StreamWrite::whole;
    if (sent > 0) return StreamWrite::cut;
    if (sent == 0 || errno == EAGAIN || errno == EWOULDBLOCK)
        return StreamWrite::would_block;
    return StreamWrite::gone;  // EPIPE, ECONNRESET and the like
}

StreamRead stream_read(LocalStream* stream, std::string& into, std::size_t limit) {
    char buffer[65536];
    if (limit == 0) return StreamRead::nothing;
    ssize_t got;
    do {
        got = recv(stream->fd, buffer, std::min(limit, sizeof buffer), 0);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return StreamRead::data;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return StreamRead::nothing;
    return StreamRead::gone;  // end of stream, or reset
}

bool stream_wait_readable(LocalStream* stream, int wait_ms) {
    const long long until = Deadline::now_ms() + std::max(0, wait_ms);
    for (;;) {
        pollfd wait = {stream->fd, POLLIN, 0};
        int left = static_cast<int>(std::max(0LL, until - Deadline::now_ms()));
        int ready = poll(&wait, 1, left);
        // POLLHUP and POLLERR count as readable: the read then sees the end.
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void stream_close(LocalStream* stream) {
    if (stream == nullptr) return;
    close(stream->fd);
    delete stream;
}
