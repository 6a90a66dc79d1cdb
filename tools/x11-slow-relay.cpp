// Test peer: an X display that is slow to answer many small requests. It
// listens on the Unix socket at its first argument, relays each client to the
// X server's socket at its second, and hands the server's replies, errors and
// events on one at a time, each after the delay in microseconds of its third
// argument. Prints "ready" once it listens.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int unix_socket(const char* path, bool listening) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof address.sun_path) return -1;
    std::strcpy(address.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    auto* where = reinterpret_cast<sockaddr*>(&address);
    bool ok = listening ? bind(fd, where, sizeof address) == 0 && listen(fd, 4) == 0
                        : connect(fd, where, sizeof address) == 0;
    if (!ok) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t put = write(fd, bytes, size);
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

std::uint32_t u16(const std::string& b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    return u16(b, at) | u16(b, at + 2) << 16;
}

// The size of the first whole message in `pending` (0 while it is partial):
// the setup answer first, then 32-byte messages, a reply or generic event
// with its extra length.
std::size_t whole_message(const std::string& pending, bool setup_done) {
    std::size_t header = setup_done ? 32 : 8;
    if (pending.size() < header) return 0;
    std::size_t size = setup_done ? 32 : 8 + 4 * static_cast<std::size_t>(u16(pending, 6));
    auto kind = static_cast<std::uint8_t>(pending[0]);
    if (setup_done && (kind == 1 || (kind & 0x7f) == 35))
        size += 4 * static_cast<std::size_t>(u32(pending, 4));
    return pending.size() >= size ? size : 0;
}

// Relays one client until either side closes.
void relay(int client, int server, useconds_t delay) {
    std::string pending;
    bool setup_done = false;
    char buffer[65536];
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    while (poll(fds, 2, -1) > 0) {
        if (fds[0].revents != 0) {
            ssize_t got = read(client, buffer, sizeof buffer);
            if (got <= 0 || !write_all(server, buffer, static_cast<std::size_t>(got))) return;
        }
        if (fds[1].revents != 0) {
            ssize_t got = read(server, buffer, sizeof buffer);
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            while (std::size_t size = whole_message(pending, setup_done)) {
                if (setup_done) usleep(delay);
                if (!write_all(client, pending.data(), size)) return;
                pending.erase(0, size);
                setup_done = true;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::printf("usage: x11-slow-relay LISTEN-PATH SERVER-PATH DELAY-US\n");
        return 2;
    }
    int listener = unix_socket(argv[1], true);
    if (listener < 0) {
        std::printf("could not listen at %s\n", argv[1]);
        return 1;
    }
    auto delay = static_cast<useconds_t>(std::strtoul(argv[3], nullptr, 10));
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        int server = unix_socket(argv[2], false);
        if (server >= 0) {
            relay(client, server, delay);
            close(server);
        }
        close(client);
    }
}
