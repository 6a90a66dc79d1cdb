// Which protocol reaches a Vim server of a given name, and what the client
// remembers per server.
//
// A name that is an absolute path or begins with "./" or "../" is a socket.
// Otherwise, when $DISPLAY is set and an X11 Vim of that name is registered,
// X11; otherwise the socket of that name in Vim's socket directory: the first
// of $XDG_RUNTIME_DIR/vim, $TMPDIR/vim-<uid> and /tmp/vim-<uid> whose
// variable is set, as Vim itself looks it up.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/posix/posix_features.h"
#include "vimclient/vim_client_api.h"
#include "vimclient/vim_protocols.h"

using namespace vimclient;

namespace {

// How long reaching a Vim may take at most (the X11 lookup, a socket
// server reading the alive probe): an idle Vim takes a request in well
// under a millisecond, a busy one when it is idle again. A socket server
// that left the probe unread counts as slow: the next probes wait only
// briefly, until it reads one in time again. The health check's request
// waits the whole wait for every server and leaves what was learnt as it
// was.
constexpr int reach_ms = 100;
constexpr int slow_wait_ms = 2;

// The answer to a request on Vim's JSON protocol: the request's own
// connection, which it closes.
class JsonAnswer final : public PendingAnswer {
public:
    explicit JsonAnswer(int fd) : fd_(fd) {}
    ~JsonAnswer() override { close(fd_); }
    Outcome poll() override { return json_poll(fd_, line_); }
    void wait(int wait_ms) override { socket_wait_readable(fd_, wait_ms); }

private:
    int fd_;
    std::string line_;
};

// The answer to a request of the binary protocol, which Vim sends to our
// socket.
class BinaryAnswer final : public PendingAnswer {
public:
    BinaryAnswer(BinaryClient& client, std::uint32_t serial)
        : client_(client), serial_(serial) {}
    ~BinaryAnswer() override { client_.forget(serial_); }
    Outcome poll() override { return client_.poll(serial_); }
    void wait(int wait_ms) override { client_.wait(wait_ms); }

private:
    BinaryClient& client_;
    std::uint32_t serial_;
};

// The answer to a request over X11, which Vim appends to our Comm.
class X11Answer final : public PendingAnswer {
public:
    X11Answer(X11Client& client, unsigned int serial) : client_(client), serial_(serial) {}
    ~X11Answer() override { client_.forget(serial_); }
    Outcome poll() override { return client_.poll(serial_); }
    void wait(int wait_ms) override { client_.wait(wait_ms); }

private:
    X11Client& client_;
    unsigned int serial_;
};

bool set(const char* value) { return value != nullptr && value[0] != 0; }

bool names_a_path(const char* name) {
    return name[0] == '/' || std::strncmp(name, "./", 2) == 0 ||
           std::strncmp(name, "../", 3) == 0;
}

std::string socket_of_name(const char* name) {
    std::string uid = std::to_string(getuid());
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* temp = std::getenv("TMPDIR");
    if (set(runtime)) return std::string(runtime) + "/vim/" + name;
    if (set(temp)) return std::string(temp) + "/vim-" + uid + "/" + name;
    return "/tmp/vim-" + uid + "/" + name;
}

bool same_file(const SocketServer& server, const struct stat& status) {
    return server.device == status.st_dev && server.inode == status.st_ino;
}

// Whether what was learnt of the server still holds for the one listening
// now.
bool still_holds(const SocketServer& server, long listener,
                 const struct stat& status) {
    if (server.listener != 0 || listener != 0) return server.listener == listener;
    timespec changed = posix::change_time(status);
    return server.changed.tv_sec == changed.tv_sec &&
           server.changed.tv_nsec == changed.tv_nsec;
}

// A connection to the server at `path` whose protocol is known: learnt
// before, or by the probe now (a socket made anew may belong to a Vim of the
// other generation, and JSON would end a binary one). -1 with the reason in
// `failure` otherwise.
int connect_known(const std::string& path, const struct stat& status,
                  const Deadline& deadline, SocketKind named_socket_kind,
                  SocketServer& server, Outcome& failure) {
    long listener = 0;
    if (server.kind == SocketKind::neovim) return -1;  // it keeps its own
    if (server.kind != SocketKind::unknown) {
        int fd = socket_connect(path, failure, listener);
        if (fd < 0 || still_holds(server, listener, status)) return fd;
        close(fd);  // another process listens there now
        server.kind = SocketKind::unknown;
    }
    server.kind = socket_probe(path, deadline, named_socket_kind, failure, server.listener);
    server.changed = posix::change_time(status);
    if (server.kind == SocketKind::unknown || server.kind == SocketKind::neovim)
        return -1;
    return socket_connect(path, failure, listener);
}

// Sends the request on `fd`, which the JSON answer keeps and the binary
// protocol closes at once.
Outcome socket_send(int fd, SocketKind kind, const char* expression, BinaryClient& binary,
                    std::unique_ptr<PendingAnswer>& pending) {
    Outcome sent;
    if (kind == SocketKind::json) {
        sent = json_send(fd, expression);
        if (sent.delivery == Delivery::unanswered) {
            pending = std::make_unique<JsonAnswer>(fd);
            return sent;
        }
    } else {
        std::uint32_t serial = 0;
        sent = binary.send(fd, expression, serial);
        if (sent.delivery == Delivery::unanswered)
            pending = std::make_unique<BinaryAnswer>(binary, serial);
    }
    close(fd);
    return sent;
}

}  // namespace

Outcome VimProtocols::socket_request(const std::string& path, const char* expression,
                                     const Deadline& deadline, Pace pace,
                                     std::unique_ptr<PendingAnswer>& pending) {
    Outcome answer;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        sockets_.erase(path);
        return answer;
    }
    SocketServer& server = sockets_[path];
    if (!same_file(server, status))
        server = SocketServer{status.st_dev, status.st_ino};
    int fd = connect_known(path, status,
                           server.slow && pace == Pace::learnt ? deadline.within(slow_wait_ms)
                                                               : deadline,
                           named_socket_kind_, server, answer);
    if (server.kind == SocketKind::neovim) answer = Outcome{Delivery::neovim, path};
    if (fd >= 0) answer = socket_send(fd, server.kind, expression, binary_, pending);
    if (pace == Pace::learnt) server.slow = answer.delivery == Delivery::busy;
    if (unreachable(answer.delivery)) sockets_.erase(path);
    return answer;
}

namespace {

// How long the X11 lookup may take when a socket of the same name exists too:
// a display that does not answer must not hold up a socket Vim.
constexpr int x11_beside_socket_ms = 5;

bool is_socket(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// Where a request to a name goes: an X11 Vim (its window and registered
// name), a socket, a display that does not answer, or nowhere.
struct Route {
    enum class Kind { x11, socket, silent_display, none } kind = Kind::none;
    unsigned long window = 0;
    std::string registered;
    std::string path;
};

Route resolve(X11Client& x11, const char* server_name, const Deadline& deadline) {
    Route route;
    if (names_a_path(server_name)) {
        route.kind = Route::Kind::socket;
        route.path = server_name;
        return route;
    }
    std::string path;
    if (std::strchr(server_name, '/') == nullptr) path = socket_of_name(server_name);
    if (set(std::getenv("DISPLAY"))) {
        bool socket_too = !path.empty() && is_socket(path);
        X11Lookup lookup = x11.find_server(
            server_name, socket_too ? deadline.cut_to(x11_beside_socket_ms) : deadline,
            route.window, route.registered);
        if (lookup == X11Lookup::found) {
            route.kind = Route::Kind::x11;
            return route;
        }
        if (lookup == X11Lookup::no_answer && !socket_too) {
            route.kind = Route::Kind::silent_display;
            return route;
        }
    }
    if (!path.empty()) {
        route.kind = Route::Kind::socket;
        route.path = path;
    }
    return route;
}

}  // namespace

Outcome VimProtocols::request(const char* server_name, const char* expression,
                              const Deadline& deadline, Pace pace,
                              std::unique_ptr<PendingAnswer>& pending) {
    Route route = resolve(x11_, server_name, deadline);
    switch (route.kind) {
    case Route::Kind::x11: {
        unsigned int serial = 0;
        Outcome sent = x11_.send(route.window, route.registered, expression, deadline, serial);
        if (sent.delivery == Delivery::unanswered)
            pending = std::make_unique<X11Answer>(x11_, serial);
        return sent;
    }
    case Route::Kind::silent_display: {
        Outcome busy;
        busy.delivery = Delivery::busy;
        return busy;
    }
    case Route::Kind::socket:
        return socket_request(route.path, expression, deadline, pace, pending);
    case Route::Kind::none: break;
    }
    return Outcome();
}

// A socket as the client knows it: its protocol when it was learnt.
std::string VimProtocols::describe_socket(const std::string& path) const {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return "no socket at " + path;
    if (!S_ISSOCK(status.st_mode)) return path + " is no socket";
    auto known = sockets_.find(path);
    SocketKind kind = known != sockets_.end() && same_file(known->second, status)
                          ? known->second.kind
                          : SocketKind::unknown;
    switch (kind) {
    case SocketKind::json: return "Vim socket (JSON) at " + path;
    case SocketKind::binary: return "Vim socket (binary messages) at " + path;
    case SocketKind::neovim: return "Neovim socket at " + path;
    case SocketKind::unknown: break;
    }
    return "socket file at " + path;
}

std::string VimProtocols::describe(const std::string& server_name, const Deadline& deadline) {
    Route route = resolve(x11_, server_name.c_str(), deadline);
    std::string display = set(std::getenv("DISPLAY")) ? std::getenv("DISPLAY") : "";
    switch (route.kind) {
    case Route::Kind::x11:
        return "X11 Vim '" + route.registered + "' on display " + display;
    case Route::Kind::silent_display:
        return "X11 display " + display + " does not answer";
    case Route::Kind::socket: return describe_socket(route.path);
    case Route::Kind::none: break;
    }
    return "a name with '/' inside, which names no socket";
}

VimProtocols::VimProtocols(const std::string& socket_protocol,
                           const std::string& client_directory)
    : named_socket_kind_(socket_protocol == "json"     ? SocketKind::json
                         : socket_protocol == "binary" ? SocketKind::binary
                                                       : SocketKind::unknown),
      binary_(client_directory) {}

void VimProtocols::stop() {
    x11_.close();
    binary_.close();
    sockets_.clear();
}

Outcome VimProtocols::send(const std::string& server_name, const std::string& expression,
                           const Deadline& deadline, std::unique_ptr<PendingAnswer>& pending) {
    return request(server_name.c_str(), expression.c_str(), deadline, Pace::learnt, pending);
}

Outcome VimProtocols::probe_send(const std::string& server_name, const Deadline& deadline,
                                 std::unique_ptr<PendingAnswer>& pending) {
    return request(server_name.c_str(), "1", deadline, Pace::whole, pending);
}

int VimProtocols::reach_wait_ms() const { return reach_ms; }

void VimProtocols::forget_socket(const std::string& path) { sockets_.erase(path); }

X11Display VimProtocols::display(const Deadline& deadline, std::vector<std::string>& names) {
    return x11_.display(deadline, names);
}
