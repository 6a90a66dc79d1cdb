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

#include "platform/posix/vim_protocols.h"
#include "platform/vim_client_api.h"

using namespace vimclient;

namespace {

// How long a notification waits for Vim's answer, and a socket server to
// read the alive probe: an idle Vim answers in well under a millisecond, a
// busy one when it is idle again. A server that left a request unanswered,
// or the probe unread, counts as slow: the next requests wait only briefly,
// until it answers in time again.
constexpr int answer_wait_ms = 100;
constexpr int probe_wait_ms = 100;
constexpr int slow_wait_ms = 2;

// What the client knows of one socket, until the file is replaced (a new
// file may get the inode number of the one removed just before, but not its
// change time).
struct SocketServer {
    dev_t device = 0;
    ino_t inode = 0;
    timespec changed = {0, 0};
    SocketKind kind = SocketKind::unknown;
    bool slow = false;
};

std::map<std::string, SocketServer> sockets;
std::map<std::string, bool> slow_x11_servers;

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

int wait_for(bool slow, int limit_ms) {
    return std::max(0, std::min(limit_ms, slow ? slow_wait_ms : answer_wait_ms));
}

// The server at `path`, probed once per socket file: a file made anew may
// belong to a Vim of the other generation, and JSON would end a binary one.
Outcome socket_request(const std::string& path, const char* expression,
                       int limit_ms) {
    Outcome answer;
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
        sockets.erase(path);
        return answer;
    }
    SocketServer& server = sockets[path];
    if (server.device != status.st_dev || server.inode != status.st_ino ||
        server.changed.tv_sec != status.st_ctim.tv_sec ||
        server.changed.tv_nsec != status.st_ctim.tv_nsec)
        server = SocketServer{status.st_dev, status.st_ino, status.st_ctim};
    if (server.kind == SocketKind::unknown)
        server.kind = socket_probe(path, server.slow ? slow_wait_ms : probe_wait_ms,
                                   answer);
    int wait = wait_for(server.slow, limit_ms);
    if (server.kind == SocketKind::json)
        answer = json_request(path, expression, wait);
    else if (server.kind == SocketKind::binary)
        answer = binary_request(path, expression, wait);
    server.slow = answer.delivery == Delivery::unanswered ||
                  answer.delivery == Delivery::busy;
    if (answer.delivery == Delivery::unreachable) sockets.erase(path);
    return answer;
}

Outcome request(const char* server_name, const char* expression,
                int limit_ms) {
    unsigned long window = 0;
    std::string registered;
    if (names_a_path(server_name))
        return socket_request(server_name, expression, limit_ms);
    if (set(std::getenv("DISPLAY")) &&
        x11_find_server(server_name, window, registered)) {
        bool& slow = slow_x11_servers[registered];
        Outcome answer = x11_request(window, registered, expression,
                                     wait_for(slow, limit_ms));
        slow = answer.delivery == Delivery::unanswered;
        return answer;
    }
    if (std::strchr(server_name, '/') == nullptr)
        return socket_request(socket_of_name(server_name), expression, limit_ms);
    return Outcome();
}

class VimProtocols : public Transport {
public:
    std::string start(const std::string&) override { return ""; }

    void stop() override {
        x11_close();
        binary_close();
        sockets.clear();
        slow_x11_servers.clear();
    }

    Outcome remote_expr(const std::string& server_name,
                        const std::string& expression, int limit_ms) override {
        return request(server_name.c_str(), expression.c_str(), limit_ms);
    }

    bool unanswered_is_failure() const override { return false; }
};

}  // namespace

Transport& vim_protocols_transport() {
    static VimProtocols transport;
    return transport;
}
