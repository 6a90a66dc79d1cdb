// Messages on the wire: one connection to the target thread's queue per
// message, carrying a header and the bytes of the copy-data record; the
// receiver answers with the window procedure's result.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/test_transport/window_standin.h"

namespace standin {

struct MessageHeader {
    std::uint32_t magic;
    std::uint32_t has_data;  // lpData was not null
    std::uint64_t target;
    std::uint64_t sender;
    std::uint64_t kind;
    std::uint64_t size;
};

constexpr std::uint32_t message_magic = 0x54534c57;  // "TSLW"
// Larger messages are dropped: the receiver would have to hold them whole.
constexpr std::uint64_t largest_message = 64u << 20;
// A sender that stalls part-way through its message is given up on.
constexpr int stall_limit_ms = 2000;

#ifdef MSG_NOSIGNAL
constexpr int send_flags = MSG_NOSIGNAL;  // a vanished peer raises no SIGPIPE
#else
constexpr int send_flags = 0;
#endif

static int prepare_socket(int fd) {
    if (fd < 0) return -1;
#ifdef SO_NOSIGPIPE
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static bool socket_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int listen_queue(const std::string& path) {
    sockaddr_un address;
    if (!socket_address(path, address)) return -1;
    int fd = prepare_socket(socket(AF_UNIX, SOCK_STREAM, 0));
    if (fd < 0) return -1;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Milliseconds to the deadline, rounded up; 0 once it has passed.
static int left_ms(Clock::time_point deadline) {
    auto rest = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return rest.count() <= 0 ? 0 : static_cast<int>((rest.count() + 999) / 1000);
}

int connect_queue(const std::string& path, Clock::time_point deadline) {
    sockaddr_un address;
    if (!socket_address(path, address)) return -1;
    int fd = prepare_socket(socket(AF_UNIX, SOCK_STREAM, 0));
    if (fd < 0) return -1;
    while (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
           0) {
        if (errno == EINTR) continue;
        close(fd);
        if (errno != EAGAIN) return -1;
        // A full backlog: the owner is busy; give it a moment.
        int wait = std::min(10, left_ms(deadline));
        if (wait == 0) return connect_timed_out;
        poll(nullptr, 0, wait);
        fd = prepare_socket(socket(AF_UNIX, SOCK_STREAM, 0));
        if (fd < 0) return -1;
    }
    return fd;
}

// Moves `length` bytes in or out within the stall limit.
static bool transfer(int fd, void* bytes, std::size_t length, bool reading) {
    char* at = static_cast<char*>(bytes);
    while (length > 0) {
        ssize_t done = reading ? recv(fd, at, length, 0)
                               : send(fd, at, length, send_flags);
        if (done > 0) {
            at += done;
            length -= static_cast<std::size_t>(done);
            continue;
        }
        if (done == 0 || (errno != EAGAIN && errno != EINTR)) return false;
        pollfd wait = {fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
        if (poll(&wait, 1, stall_limit_ms) == 0) return false;
    }
    return true;
}

static window_boundary boundary_in_use = nullptr;

window_boundary handler_boundary() { return boundary_in_use; }

// Only a window of the calling thread is served; any other is no window here.
static std::intptr_t deliver(const MessageHeader& header, const void* data) {
    copydata_handler handler = own_window_handler(header.target);
    if (handler == nullptr) return 0;
    CopyData message = {static_cast<std::uintptr_t>(header.kind),
                        static_cast<std::uint32_t>(header.size), data};
    return window_call_handler(boundary_in_use, handler, window_of(header.target),
                               window_of(header.sender), message);
}

static void serve(int connection) {
    MessageHeader header;
    if (!transfer(connection, &header, sizeof header, true) ||
        header.magic != message_magic || header.size > largest_message)
        return;
    std::unique_ptr<char, decltype(&std::free)> data(
        static_cast<char*>(std::malloc(header.size + 1)), &std::free);
    if (!data || !transfer(connection, data.get(), header.size, true)) return;
    std::int64_t answer = deliver(header, header.has_data ? data.get() : nullptr);
    transfer(connection, &answer, sizeof answer, false);
}

bool dispatch_one(int queue_fd) {
    int connection = accept(queue_fd, nullptr, nullptr);
    if (connection < 0) return errno == EINTR;
    connection = prepare_socket(connection);
    if (connection >= 0) {
        serve(connection);
        close(connection);
    }
    return true;
}

static std::string encode(std::uint64_t target, window_handle sender,
                          const CopyData& message) {
    MessageHeader header = {message_magic, message.data != nullptr, target,
                            window_id(sender), message.kind, message.size};
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    if (message.data != nullptr)
        bytes.append(static_cast<const char*>(message.data), message.size);
    return bytes;
}

// Writes the message and reads the answer as the connection allows, while
// serving (when asked to) the messages that reach the calling thread's own
// windows: the receiver may send to us before it answers. The peer's end of
// the connection closing ends the wait: no window; the deadline: a timeout,
// after which the receiver may still handle what it got.
SendResult exchange(int connection, std::uint64_t target, window_handle sender,
                    const CopyData& message, Clock::time_point deadline,
                    bool serve_own) {
    std::string out = encode(target, sender, message);
    std::size_t sent = 0;
    std::int64_t answer = 0;
    std::size_t received = 0;
    while (received < sizeof answer) {
        int own = serve_own ? thread_queue_fd() : -1;
        pollfd fds[2] = {
            {connection, static_cast<short>(sent < out.size() ? POLLOUT : POLLIN), 0},
            {own, POLLIN, 0}};
        int wait = left_ms(deadline);
        if (wait == 0) return {SendEnd::timed_out, 0};
        int ready = poll(fds, own >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {SendEnd::no_window, 0};
        }
        if (own >= 0 && (fds[1].revents & POLLIN)) dispatch_one(own);
        if (fds[0].revents == 0) continue;
        bool writing = sent < out.size();
        ssize_t done =
            writing ? send(connection, out.data() + sent, out.size() - sent,
                           send_flags)
                    : recv(connection, reinterpret_cast<char*>(&answer) + received,
                           sizeof answer - received, 0);
        if (done == 0 || (done < 0 && errno != EAGAIN && errno != EINTR))
            return {SendEnd::no_window, 0};
        if (done <= 0) continue;
        if (writing)
            sent += static_cast<std::size_t>(done);
        else
            received += static_cast<std::size_t>(done);
    }
    return {SendEnd::answered, static_cast<std::intptr_t>(answer)};
}

}  // namespace standin

void window_set_boundary(window_boundary boundary) { standin::boundary_in_use = boundary; }
