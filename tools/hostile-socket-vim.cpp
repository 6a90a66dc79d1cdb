// Test peer: a Vim socket server that misbehaves, listening at PATH.
//   hostile-socket-vim MODE PATH
// Modes:
//   flood   a binary-protocol Vim that answers the alive probe, and for every
//           request opens silent connections to the client's own socket, one
//           after another, for two seconds, and never answers
//   chmod   a JSON Vim that answers every request and changes its socket's
//           mode (so its change time) after each connection
//   late    a JSON Vim that reads each connection only 90 ms after it came
//   never   a server that takes no connection at all
// Prints "ready" once it listens, then one line per connection taken:
// "probe" or "request".
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/cpp/vimclient/socket_vim_message.h"

namespace {

sockaddr_un address_of(const std::string& path) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// The 'd' part of a binary request: the client's own socket.
std::string sender_of(const std::string& request) {
    for (std::size_t at = 9; at + 5 <= request.size();) {
        std::uint32_t length;
        std::memcpy(&length, &request[at + 1], 4);
        if (request[at] == 'd') return request.substr(at + 5, length);
        at += 5 + length;
    }
    return "";
}

// Silent connections to `path`, each held until the next one is made.
void flood(const std::string& path) {
    sockaddr_un address = address_of(path);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int previous = -1;
    while (std::chrono::steady_clock::now() < end) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (previous >= 0) close(previous);
        previous = fd;
    }
    if (previous >= 0) close(previous);
}

void serve(const std::string& mode, const std::string& path, int connection) {
    if (mode == "late") std::this_thread::sleep_for(std::chrono::milliseconds(90));
    std::string message = read_vim_message(connection);
    bool probe = message.size() == 9 && message[0] == 'A';
    std::printf("%s\n", probe ? "probe" : "request");
    std::fflush(stdout);
    if (mode == "flood" && probe) {
        send(connection, "\x01", 1, MSG_NOSIGNAL);
    } else if (mode == "flood" && !message.empty() && message[0] == 'E') {
        std::thread(flood, sender_of(message)).detach();
    } else if (!probe && !message.empty() && message[0] == '{') {
        const char reply[] = "{\"type\":\"reply\",\"str\":\"0\",\"code\":0,\"version\":1}\n";
        send(connection, reply, sizeof reply - 1, MSG_NOSIGNAL);
    } else if (probe) {
        read_vim_message(connection);  // a JSON Vim reads it and says nothing
    }
    close(connection);
    static bool toggle = false;
    if (mode == "chmod") chmod(path.c_str(), (toggle = !toggle) ? 0700 : 0755);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: hostile-socket-vim flood|chmod|late|never PATH\n");
        return 2;
    }
    std::string mode = argv[1], path = argv[2];
    sockaddr_un address = address_of(path);
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    if (server < 0 ||
        bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 64) != 0) {
        std::printf("could not listen at %s\n", path.c_str());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    if (mode == "never") {
        for (;;) pause();
    }
    for (;;) {
        int connection = accept(server, nullptr, nullptr);
        if (connection >= 0) serve(mode, path, connection);
    }
}
