// The binary protocol of Vim's socket server (Vim 9.1.1651 to 9.2.0511).
// A message is, in native byte order: u8 type, u32 number of parts, u32
// total length of the parts, then each part as u8 kind, u32 length, bytes.
// Vim evaluates an expression only when the request names the sender's own
// socket, and sends its answer over a new connection to that socket; so
// the client listens on a socket of its own, in a private directory. A
// request is sent and its connection closed at once (Vim does nothing else
// while a client stays connected); the connections made to our socket are
// read whenever an answer is looked for, and the answers to the requests
// awaited kept until they are taken.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/posix_features.h"
#include "vimclient/vim_protocols.h"

namespace vimclient {

namespace {

// Vim cuts its answers at 16,384 bytes; a longer message is no answer.
constexpr std::uint32_t answer_limit = 65536;
constexpr std::size_t header_size = 9;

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

std::string expression_message(const char* expression, std::uint32_t serial,
                               const std::string& own_path) {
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

}  // namespace

// The client's own socket, made at first use.
bool BinaryClient::listen_own_socket() {
    if (own_fd_ >= 0) return true;
    std::string pattern = own_base_ + "/tessel-vim-XXXXXX";
    sockaddr_un address = {};
    if (pattern.size() + 8 >= sizeof address.sun_path) pattern = "/tmp/tessel-vim-XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr) return false;
    own_directory_ = pattern;
    own_path_ = pattern + "/client";
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, own_path_.c_str(), own_path_.size() + 1);
    own_fd_ = posix::open_socket(AF_UNIX, SOCK_STREAM, 0, posix::Blocking::no);
    if (own_fd_ >= 0 &&
        bind(own_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(own_fd_, 16) == 0)
        return true;
    close();
    return false;
}

namespace {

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

// How many connections to our socket are read at once; the oldest is
// dropped when another comes. A peer that opens silent connections cannot
// keep the answers from being read.
constexpr std::size_t incoming_limit = 8;

// Whether the connection's message is whole; false with `broken` set when
// it never can be (the peer closed it, or it claims more than an answer).
bool message_whole(const std::string& message, bool& broken) {
    if (message.size() < header_size) return false;
    std::uint32_t length = get_u32(&message[5]);
    if (length > answer_limit) broken = true;
    return !broken && message.size() >= header_size + length;
}

// Reads what the connection has now; true when it is done with (whole or
// broken).
bool read_incoming(BinaryClient::Incoming& incoming, bool& broken) {
    char buffer[4096];
    for (;;) {
        if (message_whole(incoming.message, broken) || broken) return true;
        ssize_t got = recv(incoming.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            incoming.message.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return false;
        } else {
            broken = true;
            return true;
        }
    }
}

}  // namespace

// Takes the connections waiting now, at most as many as are read at once,
// so that a peer that keeps connecting cannot keep this loop going.
void BinaryClient::accept_pending() {
    for (std::size_t taken = 0; taken < incoming_limit; ++taken) {
        int connection = posix::accept_connection(own_fd_);
        if (connection < 0) return;
        if (connections_.size() == incoming_limit) {
            ::close(connections_.front().fd);
            connections_.erase(connections_.begin());
        }
        connections_.push_back({connection, {}});
    }
}

// Reads every open connection that has something; an answer to an awaited
// request settles it. Connections done with are closed; whatever else they
// brought (answers to requests no longer awaited, anyone else's) is dropped.
void BinaryClient::read_ready() {
    for (std::size_t i = 0; i < connections_.size();) {
        bool broken = false;
        if (!read_incoming(connections_[i], broken)) {
            ++i;
            continue;
        }
        Reply reply;
        if (!broken && parse_reply(connections_[i].message, reply))
            settle(awaited_, reply.serial,
                   Outcome{reply.error ? Delivery::error_answer : Delivery::answered,
                           reply.text});
        ::close(connections_[i].fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

BinaryClient::BinaryClient(const std::string& directory)
    : own_base_(directory.empty() || directory[0] != '/' ? "/tmp" : directory) {}

BinaryClient::~BinaryClient() { close(); }

Outcome BinaryClient::send(int fd, const char* expression, std::uint32_t& serial) {
    Outcome answer;
    if (!listen_own_socket()) return answer;
    serial = ++last_serial_;
    if (serial == 0) serial = ++last_serial_;
    // The whole request is sent; Vim reads it and closes its end.
    answer.delivery = socket_send_all(fd, expression_message(expression, serial, own_path_));
    if (answer.delivery != Delivery::answered) return answer;
    awaited_[serial] = Awaited();
    answer.delivery = Delivery::unanswered;
    return answer;
}

Outcome BinaryClient::poll(std::uint32_t serial) {
    if (own_fd_ >= 0) {
        accept_pending();
        read_ready();
    }
    return take_settled(awaited_, serial);
}

void BinaryClient::wait(int wait_ms) {
    if (own_fd_ < 0) return;
    std::vector<pollfd> waits(1, pollfd{own_fd_, POLLIN, 0});
    for (const Incoming& each : connections_) waits.push_back({each.fd, POLLIN, 0});
    ::poll(waits.data(), waits.size(), wait_ms);
}

void BinaryClient::forget(std::uint32_t serial) { awaited_.erase(serial); }

void BinaryClient::close() {
    for (const Incoming& each : connections_) ::close(each.fd);
    connections_.clear();
    awaited_.clear();
    if (own_fd_ >= 0) ::close(own_fd_);
    own_fd_ = -1;
    if (!own_path_.empty()) unlink(own_path_.c_str());
    if (!own_directory_.empty()) rmdir(own_directory_.c_str());
    own_path_.clear();
    own_directory_.clear();
}

}  // namespace vimclient
