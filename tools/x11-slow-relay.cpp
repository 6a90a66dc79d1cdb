// Test peer: an X display that is slow to answer many small requests. It
// relays each client to the local display whose number is its first
// argument and hands the display's replies, errors and events on one at a
// time, each after the delay in microseconds of its second argument. Both
// ends are the displays' abstract sockets (Linux), which belong to the
// network namespace, as a client tries them first: the socket files in
// /tmp/.X11-unix are shared with other namespaces, whose displays may have
// the same numbers. It takes the first free display number from 700 on and
// prints "ready N".
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <string>

namespace {

// The abstract socket of display `number`, bound and listening or
// connected; -1 when that fails.
int display_socket(int number, bool listening) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    int length = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1,
                               "/tmp/.X11-unix/X%d", number);
    auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    auto* where = reinterpret_cast<sockaddr*>(&address);
    bool ok = listening ? bind(fd, where, size) == 0 && listen(fd, 4) == 0
                        : connect(fd, where, size) == 0;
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
    if (argc != 3) {
        std::printf("usage: x11-slow-relay DISPLAY-NUMBER DELAY-US\n");
        return 2;
    }
    int target = std::atoi(argv[1]);
    auto delay = static_cast<useconds_t>(std::strtoul(argv[2], nullptr, 10));
    int number = 700;
    int listener = -1;
    for (; listener < 0 && number < 1000; ++number) listener = display_socket(number, true);
    if (listener < 0) {
        std::printf("no free display number\n");
        return 1;
    }
    std::printf("ready %d\n", number - 1);
    std::fflush(stdout);
    for (;;) {
        int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        int server = display_socket(target, false);
        if (server >= 0) {
            relay(client, server, delay);
            close(server);
        }
        close(client);
    }
}
