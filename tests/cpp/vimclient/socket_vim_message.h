// What a played Vim socket server reads of one connection: the alive probe
// (9 bytes), a JSON line, or a binary-protocol message whole; or what came
// before the client closed or went quiet for a second.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <string>

inline std::string read_vim_message(int fd) {
    std::string bytes;
    char buffer[4096];
    pollfd wait = {fd, POLLIN, 0};
    while (poll(&wait, 1, 1000) > 0) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() == 9 && bytes[0] == 'A') break;
        if (!bytes.empty() && bytes.back() == '\n') break;
        if (bytes.size() >= 9 && bytes[0] == 'E') {
            std::uint32_t length;
            std::memcpy(&length, &bytes[5], 4);
            if (bytes.size() >= 9 + length) break;
        }
    }
    return bytes;
}
