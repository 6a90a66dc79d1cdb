// The played Neovim's socket, its thread, and the messages it sends.
#include "played_neovim.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "neovim/msgpack.h"
#include "neovim/rpc_messages.h"

namespace {

// Waits up to 10 ms for `events`; false when they did not come.
bool ready(int fd, short events) {
    pollfd wait = {fd, events, 0};
    return poll(&wait, 1, 10) > 0;
}

// The msgid and expression of [0, msgid, "nvim_eval", [expression]].
bool parse_request(std::string_view message, std::uint32_t& msgid, std::string& expression) {
    msgpack::Reader reader(message, neovim::message_limits);
    std::uint64_t count = 0, type = 1, id = 0, arguments = 0;
    std::string_view method, text;
    if (!reader.array(count) || count != 4 || !reader.uint(type) || type != 0 ||
        !reader.uint(id) || !reader.str(method) || method != "nvim_eval" ||
        !reader.array(arguments) || arguments != 1 || !reader.str(text))
        return false;
    msgid = static_cast<std::uint32_t>(id);
    expression = std::string(text);
    return true;
}

void put_error(std::string& out, const std::string& message) {
    msgpack::put_array(out, 2);
    msgpack::put_uint(out, 0);
    msgpack::put_str(out, message);
}

}  // namespace

bool Peer::request(std::uint32_t& msgid, std::string& expression) {
    for (;;) {
        std::size_t length = 0;
        msgpack::Scan scan = msgpack::scan(arrived_, neovim::message_limits, length);
        if (scan == msgpack::Scan::invalid) return false;
        if (scan == msgpack::Scan::whole) {
            bool parsed = parse_request(std::string_view(arrived_).substr(0, length), msgid,
                                        expression);
            arrived_.erase(0, length);
            return parsed;
        }
        while (!ready(fd_, POLLIN))
            if (stop_) return false;
        char buffer[65536];
        ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        arrived_.append(buffer, static_cast<std::size_t>(got));
    }
}

bool Peer::send(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (stop_) return false;
        if (!ready(fd_, POLLOUT)) continue;
        ssize_t sent = ::send(fd_, bytes.data() + at, bytes.size() - at,
                              MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (sent > 0) at += static_cast<std::size_t>(sent);
    }
    return true;
}

void Peer::linger() {
    char buffer[4096];
    while (!stop_)
        if (ready(fd_, POLLIN) && recv(fd_, buffer, sizeof buffer, 0) <= 0) return;
}

void Peer::close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

PlayedNeovim::PlayedNeovim(Play play, bool listening) : play_(std::move(play)) {
    const char* temp = std::getenv("TMPDIR");
    directory_ = std::string(temp != nullptr ? temp : "/tmp") + "/played-nvim-XXXXXX";
    if (mkdtemp(&directory_[0]) == nullptr) std::abort();
    path = directory_ + "/nvim.0";
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
    if (!listening) return;
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
}

PlayedNeovim::~PlayedNeovim() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
    unlink(path.c_str());
    rmdir(directory_.c_str());
}

void PlayedNeovim::serve() {
    while (!stop_) {
        if (!ready(fd_, POLLIN)) continue;
        int connection = accept(fd_, nullptr, nullptr);
        if (connection < 0) continue;
        ++connections_;
        Peer peer(connection, stop_);
        play_(peer);
        peer.close_now();
    }
}

std::string response(std::uint32_t msgid, const std::string& result) {
    std::string out;
    msgpack::put_array(out, 4);
    msgpack::put_uint(out, 1);
    msgpack::put_uint(out, msgid);
    msgpack::put_nil(out);
    msgpack::put_str(out, result);
    return out;
}

std::string error_response(std::uint32_t msgid, const std::string& message) {
    std::string out;
    msgpack::put_array(out, 4);
    msgpack::put_uint(out, 1);
    msgpack::put_uint(out, msgid);
    put_error(out, message);
    msgpack::put_nil(out);
    return out;
}

std::string error_event(const std::string& message) {
    std::string out;
    msgpack::put_array(out, 3);
    msgpack::put_uint(out, 2);
    msgpack::put_str(out, "nvim_error_event");
    put_error(out, message);
    return out;
}
