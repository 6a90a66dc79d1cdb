// Vim's socket server: connecting, the alive probe that tells its two
// protocols apart, and the JSON protocol (Vim 9.2.0512 and later): one
// connection per request, {"type":"expr",...} out, one reply line back.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/vim_protocols.h"

namespace vimclient {

// How long a server that has read the probe may take to answer it before it
// counts as a JSON one: a binary-protocol Vim answers in the same step in
// which it reads.
constexpr int probe_settle_ms = 30;

long long now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Whether the process that listens at the other end of `fd` runs as our
// user: a socket of another user's, at a path we were given or in a
// directory others can write, must not receive our requests.
static bool peer_is_own_user(int fd) {
#if defined(__linux__)
    ucred peer = {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || \
    defined(__NetBSD__) || defined(__DragonFly__)
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(fd, &uid, &gid) == 0 && uid == geteuid();
#else
    (void)fd;
    return true;  // the system cannot tell the peer's user
#endif
}

int socket_connect(const std::string& path, Outcome& failure) {
    failure.delivery = Delivery::unreachable;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (peer_is_own_user(fd)) return fd;
        failure.another_user = true;
    } else if (errno == EAGAIN) {
        // A full backlog: the server lives but takes no connection now.
        failure.delivery = Delivery::busy;
    }
    close(fd);
    return -1;
}

bool socket_send_all(int fd, const std::string& bytes) {
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(bytes.size());
}

// Whether bytes we sent still wait for the peer to read them.
static bool unread_by_peer(int fd) {
#if defined(SIOCOUTQ)
    int pending = 0;
    return ioctl(fd, SIOCOUTQ, &pending) != 0 || pending > 0;
#else
    (void)fd;
    return true;  // cannot tell: the server counts as busy
#endif
}

// Waits until `fd` is readable or the deadline passes, at most step_ms.
static bool wait_readable(int fd, long long deadline, int step_ms) {
    long long left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd wait = {fd, POLLIN, 0};
    return poll(&wait, 1, static_cast<int>(left < step_ms ? left : step_ms)) > 0;
}

static SocketKind read_probe_answer(int fd, int wait_ms, Delivery& failure) {
    long long deadline = now_ms() + wait_ms;
    long long read_at = -1;
    for (;;) {
        // Once the server has read the probe, its answer may come until the
        // settle time has passed, even after the deadline.
        long long until = read_at < 0 ? deadline : read_at + probe_settle_ms;
        if (wait_readable(fd, until, 1)) {
            unsigned char byte = 0;
            ssize_t got = recv(fd, &byte, 1, 0);
            if (got == 1 && byte == 1) return SocketKind::binary;
            if (got < 0 && errno == EAGAIN) continue;
            failure = Delivery::unreachable;  // not a Vim (a Neovim, say)
            return SocketKind::unknown;
        }
        long long now = now_ms();
        if (!unread_by_peer(fd)) {
            if (read_at < 0) read_at = now;
            if (now - read_at >= probe_settle_ms) return SocketKind::json;
        } else if (now >= deadline) {
            failure = Delivery::busy;
            return SocketKind::unknown;
        }
    }
}

SocketKind socket_probe(const std::string& path, int wait_ms,
                        Outcome& failure) {
    int fd = socket_connect(path, failure);
    if (fd < 0) return SocketKind::unknown;
    // Type 'A', no parts, length 0: the same bytes in either byte order.
    // Sent at once, and the connection closed at the first byte, since a
    // binary-protocol Vim does nothing else while a client stays connected.
    const std::string probe("A\0\0\0\0\0\0\0\0", 9);
    SocketKind kind = SocketKind::unknown;
    if (socket_send_all(fd, probe))
        kind = read_probe_answer(fd, wait_ms, failure.delivery);
    else
        failure.delivery = Delivery::unreachable;
    close(fd);
    return kind;
}

static std::string json_quote(const char* text) {
    std::string out = "\"";
    for (const char* p = text; *p != 0; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

static void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

static bool read_hex4(const char*& p, unsigned long& code) {
    char digits[5] = {};
    for (int i = 0; i < 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
        digits[i] = p[i];
    }
    code = std::strtoul(digits, nullptr, 16);
    p += 4;
    return true;
}

// A JSON string at p (just past its opening quote); p ends past the closing
// quote. False when the string is malformed.
static bool json_unquote(const char*& p, std::string& out) {
    for (; *p != 0 && *p != '"'; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        char c = *++p;
        unsigned long code = 0;
        switch (c) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
            ++p;
            if (!read_hex4(p, code)) return false;
            if (code >= 0xD800 && code < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
                const char* low_at = p + 2;
                unsigned long low = 0;
                if (read_hex4(low_at, low) && low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    p = low_at;
                }
            }
            append_utf8(out, code);
            --p;
            break;
        case 0: return false;
        default: out += c; break;  // \" \\ \/
        }
    }
    if (*p != '"') return false;
    ++p;
    return true;
}

static void skip_space(const char*& p) {
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
}

// The reply's "str" and "code" from one JSON object; false when the line is
// no object with a string "str".
static bool parse_json_reply(const std::string& line, std::string& str,
                             long& code) {
    const char* p = line.c_str();
    bool have_str = false;
    code = 0;
    skip_space(p);
    if (*p++ != '{') return false;
    for (;;) {
        skip_space(p);
        if (*p == '}') return have_str;
        std::string key;
        if (*p++ != '"' || !json_unquote(p, key)) return false;
        skip_space(p);
        if (*p++ != ':') return false;
        skip_space(p);
        if (*p == '"') {
            std::string value;
            ++p;
            if (!json_unquote(p, value)) return false;
            if (key == "str") {
                str = value;
                have_str = true;
            }
        } else {
            char* end = nullptr;
            long number = std::strtol(p, &end, 10);
            if (key == "code" && end != p) code = number;
            while (*p != 0 && *p != ',' && *p != '}') ++p;
        }
        skip_space(p);
        if (*p == ',') ++p;
        else if (*p != '}') return false;
    }
}

// Reads up to the first line break; false when none came before the
// deadline or the connection ended.
static bool read_line(int fd, long long deadline, std::string& line) {
    char buffer[4096];
    for (;;) {
        std::size_t end = line.find('\n');
        if (end != std::string::npos) {
            line.resize(end);
            return true;
        }
        if (!wait_readable(fd, deadline, 1000)) return false;
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got == 0) return false;
        if (got > 0) line.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EAGAIN && errno != EINTR) return false;
    }
}

Outcome json_request(const std::string& path, const char* expression,
                     int wait_ms) {
    Outcome answer;
    int fd = socket_connect(path, answer);
    if (fd < 0) return answer;
    std::string request = "{\"type\":\"expr\",\"str\":" + json_quote(expression) +
                          ",\"version\":1}\n";
    if (!socket_send_all(fd, request)) {
        close(fd);
        return answer;
    }
    // Closing without reading is a valid notification, so an answer that
    // takes longer than the wait is simply not read.
    answer.delivery = Delivery::unanswered;
    std::string line, str;
    long code = 0;
    if (read_line(fd, now_ms() + wait_ms, line) &&
        parse_json_reply(line, str, code)) {
        answer.delivery = code != 0 ? Delivery::error_answer : Delivery::answered;
        answer.text = str;
    }
    close(fd);
    return answer;
}

}  // namespace vimclient
