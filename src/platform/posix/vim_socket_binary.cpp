// The binary protocol of Vim's socket server (Vim 9.1.1651 to 9.2.0511).
// A message is, in native byte order: u8 type, u32 number of parts, u32
// total length of the parts, then each part as u8 kind, u32 length, bytes.
// Vim evaluates an expression only when the request names the sender's own
// socket, and sends its answer over a new connection to that socket; so
// the client listens on a socket of its own, in a private directory.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/vim_protocols.h"

namespace vimclient {

namespace {

// Vim cuts its answers at 16,384 bytes; a longer message is no answer.
constexpr std::uint32_t answer_limit = 65536;
constexpr std::size_t header_size = 9;

int own_fd = -1;
std::string own_directory;
std::string own_path;
std::uint32_t last_serial = 0;

void put_u32(std::string& out, std::uint32_t value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

std::uint32_t get_u32(const char* at) {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void add_part(std::string& parts, char kind, const void* bytes,
              std::size_t length) {
    parts += kind;
    put_u32(parts, static_cast<std::uint32_t>(length));
    parts.append(static_cast<const char*>(bytes), length);
}

std::string expression_message(const char* expression, std::uint32_t serial) {
    std::string parts;
    add_part(parts, 'e', "utf-8", 5);
    add_part(parts, 'c', expression, std::strlen(expression) + 1);
    add_part(parts, 'd', own_path.data(), own_path.size());
    add_part(parts, 's', &serial, sizeof serial);
    std::string message(1, 'E');
    put_u32(message, 4);
    put_u32(message, static_cast<std::uint32_t>(parts.size()));
    return message + parts;
}

// R that quits runs no Stop: the socket and its folder go when the process
// ends (or the library is unloaded) all the same.
void remove_at_exit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit([] { binary_close(); });
}

// The client's own socket, made at first use.
bool listen_own_socket() {
    if (own_fd >= 0) return true;
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
    std::string pattern = base + "/tessel-vim-XXXXXX";
    sockaddr_un address = {};
    if (pattern.size() + 8 >= sizeof address.sun_path) pattern = "/tmp/tessel-vim-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    own_directory = pattern;
    own_path = pattern + "/client";
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, own_path.c_str(), own_path.size() + 1);
    own_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (own_fd >= 0 &&
        bind(own_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(own_fd, 16) == 0) {
        remove_at_exit();
        return true;
    }
    binary_close();
    return false;
}

struct Reply {
    std::uint32_t serial = 0;
    bool error = false;
    std::string text;
};

bool parse_reply(const std::string& message, Reply& reply) {
    if (message.size() < header_size || message[0] != 'R') return false;
    std::uint32_t count = get_u32(&message[1]);
    std::size_t at = header_size;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (message.size() - at < 5) return false;
        char kind = message[at];
        std::uint32_t length = get_u32(&message[at + 1]);
        at += 5;
        if (message.size() - at < length) return false;
        const char* bytes = &message[at];
        if (kind == 'c')
            reply.text.assign(bytes, strnlen(bytes, length));
        else if (kind == 'r' && length == 1)
            reply.error = bytes[0] != 0;
        else if (kind == 's' && length == 4)
            reply.serial = get_u32(bytes);
        at += length;
    }
    return true;
}

// One message from a connection that Vim made to our socket; false when it
// did not come whole before the deadline.
bool read_message(int fd, long long deadline, std::string& message) {
    char buffer[4096];
    for (;;) {
        if (message.size() >= header_size &&
            message.size() >= header_size + get_u32(&message[5]))
            return true;
        if (message.size() >= header_size && get_u32(&message[5]) > answer_limit)
            return false;
        long long left = deadline - now_ms();
        pollfd wait = {fd, POLLIN, 0};
        if (left < 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) return false;
        if (got > 0) message.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EAGAIN && errno != EINTR) return false;
    }
}

// Takes the answers waiting on our socket until the one for `serial` comes
// or the deadline passes; late answers to earlier requests are dropped.
bool collect_answer(std::uint32_t serial, long long deadline, Reply& reply) {
    for (;;) {
        int connection = accept4(own_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection < 0) {
            long long left = deadline - now_ms();
            pollfd wait = {own_fd, POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
                return false;
            continue;
        }
        std::string message;
        Reply candidate;
        // A connection has its message written already, or nearly so.
        bool whole = read_message(connection, now_ms() + 50, message) &&
                     parse_reply(message, candidate);
        close(connection);
        if (whole && candidate.serial == serial) {
            reply = candidate;
            return true;
        }
    }
}

}  // namespace

Outcome binary_request(const std::string& path, const char* expression,
                       int wait_ms) {
    Outcome answer;
    if (!listen_own_socket()) return answer;
    Reply stale;
    collect_answer(0, now_ms(), stale);  // drops late answers
    int fd = socket_connect(path, answer);
    if (fd < 0) return answer;
    std::uint32_t serial = ++last_serial;
    if (serial == 0) serial = ++last_serial;
    bool sent = socket_send_all(fd, expression_message(expression, serial));
    // The whole request is sent; Vim reads it and closes its end.
    close(fd);
    if (!sent) return answer;
    answer.delivery = Delivery::unanswered;
    Reply reply;
    if (collect_answer(serial, now_ms() + wait_ms, reply)) {
        answer.delivery = reply.error ? Delivery::error_answer : Delivery::answered;
        answer.text = reply.text;
    }
    return answer;
}

void binary_close() {
    if (own_fd >= 0) close(own_fd);
    own_fd = -1;
    if (!own_path.empty()) unlink(own_path.c_str());
    if (!own_directory.empty()) rmdir(own_directory.c_str());
    own_path.clear();
    own_directory.clear();
}

}  // namespace vimclient
