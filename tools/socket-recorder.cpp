// Test peer: listens on the Unix stream socket at the path on its command
// line, as a Vim socket server would, and prints one line per connection:
// "connection <bytes>" with the number of bytes the client sent before it
// closed. Prints "ready" once it listens.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (argc != 2 || std::strlen(argv[1]) >= sizeof address.sun_path) {
        std::printf("usage: socket-recorder PATH\n");
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    if (server < 0 ||
        bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 16) != 0) {
        std::printf("could not listen at %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        int connection = accept(server, nullptr, nullptr);
        if (connection < 0) continue;
        char buffer[4096];
        long total = 0;
        ssize_t got;
        while ((got = read(connection, buffer, sizeof buffer)) > 0) total += got;
        close(connection);
        std::printf("connection %ld\n", total);
        std::fflush(stdout);
    }
}
