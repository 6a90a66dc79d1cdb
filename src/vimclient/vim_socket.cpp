// Vim's socket server: connecting, the alive probe that tells its two
// protocols apart, and the JSON protocol (Vim 9.2.0512 and later): one
// connection per request, {"type":"expr",...} out, one reply line back.
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/posix/local_socket.h"
#include "platform/posix/posix_features.h"
#include "vimclient/vim_protocols.h"

namespace vimclient {

// How long a server that has read the probe must stay silent before it
// counts as a JSON one: a binary-protocol Vim answers in the same step in
// which it reads. The full settle time when the deadline leaves room for it,
// never less than the shortest one.
constexpr int probe_settle_ms = 30;
constexpr int probe_shortest_settle_ms = 15;
// Vim's replies to notifications are short; a longer line is no reply.
constexpr std::size_t reply_limit = 1 << 20;

int socket_connect(const std::string& path, Outcome& failure, long& listener) {
    failure.delivery = Delivery::unreachable;
    LocalConnect result = LocalConnect::unreachable;
    int fd = local_socket_connect(path, result, listener);
    if (result == LocalConnect::another_user) failure.delivery = Delivery::another_user;
    if (result == LocalConnect::busy) failure.delivery = Delivery::busy;
    if (result == LocalConnect::nobody_listens) failure.delivery = Delivery::nobody_listens;
    return fd;
}

Delivery socket_send_all(int fd, const std::string& bytes) {
    ssize_t sent = posix::send(fd, bytes.data(), bytes.size());
    if (sent == static_cast<ssize_t>(bytes.size())) return Delivery::answered;
    // A server that reads nothing now, or a request cut short, which it
    // drops with the connection: nothing was delivered, the server lives.
    if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return Delivery::busy;
    return Delivery::unreachable;
}

// Whether the peer has read all we sent; false also where the system
// cannot tell.
static bool read_by_peer(int fd) {
#if TESSEL_HAVE_SIOCOUTQ
    int pending = 0;
    return ioctl(fd, SIOCOUTQ, &pending) == 0 && pending == 0;
#else
    (void)fd;
    return false;
#endif
}

// Waits until `fd` is readable, at most `wait_ms` (0: only looks).
static bool wait_readable(int fd, int wait_ms) {
    pollfd wait = {fd, POLLIN, 0};
    return poll(&wait, 1, wait_ms) > 0;
}

// The settle time that the probe's deadline leaves room for.
static int settle_for(const Deadline& deadline) {
    int room = deadline.setup_left_ms() - 5;
    return std::max(probe_shortest_settle_ms, std::min(probe_settle_ms, room));
}

static SocketKind read_probe_answer(int fd, const Deadline& deadline,
                                    SocketKind named, Delivery& failure) {
    const int settle_ms = settle_for(deadline);
    const long long sent_at = Deadline::now_ms();
    long long read_at = -1;
    for (;;) {
        if (wait_readable(fd, std::min(1, deadline.setup_left_ms()))) {
            unsigned char byte = 0;
            ssize_t got = recv(fd, &byte, 1, 0);
            if (got == 1 && byte == 1) return SocketKind::binary;
            // Neovim 0.7 answers with an error response, a msgpack array of
            // four; later ones close without a byte.
            if (got == 0 || (got == 1 && byte == 0x94)) return SocketKind::neovim;
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            failure = Delivery::unreachable;  // speaks none of the protocols
            return SocketKind::unknown;
        }
        long long now = Deadline::now_ms();
        const bool settled = now - sent_at >= settle_ms;
        if (settled && named != SocketKind::unknown) return named;
        if (read_at < 0 && read_by_peer(fd)) read_at = now;
        if (read_at >= 0 && now - read_at >= settle_ms) return SocketKind::json;
        if (deadline.setup_passed() || (settled && !TESSEL_HAVE_SIOCOUTQ)) {
            // Unread, or read too late to be sure: send nothing now.
            failure = Delivery::busy;
            return SocketKind::unknown;
        }
    }
}

// Whether the process `pid` runs Neovim's program, where the system tells.
static bool runs_neovim(long pid) {
#if TESSEL_HAVE_PROC_EXE
    if (pid <= 0) return false;
    char program[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t size = readlink(link.c_str(), program, sizeof program - 1);
    if (size <= 0) return false;
    program[size] = 0;
    const char* slash = std::strrchr(program, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : program, "nvim", 4) == 0;
#else
    (void)pid;
    return false;
#endif
}

SocketKind socket_probe(const std::string& path, const Deadline& deadline,
                        SocketKind named, Outcome& failure, long& listener) {
    int fd = socket_connect(path, failure, listener);
    if (fd < 0) return SocketKind::unknown;
    if (runs_neovim(listener)) {
        close(fd);
        return SocketKind::neovim;
    }
    // Type 'A', no parts, length 0: the same bytes in either byte order.
    // Sent at once, and the connection closed at the first byte, since a
    // binary-protocol Vim does nothing else while a client stays connected.
    const std::string probe("A\0\0\0\0\0\0\0\0", 9);
    SocketKind kind = SocketKind::unknown;
    failure.delivery = socket_send_all(fd, probe);
    if (failure.delivery == Delivery::answered)
        kind = read_probe_answer(fd, deadline, named, failure.delivery);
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

Outcome json_send(int fd, const char* expression) {
    Outcome answer;
    std::string request = "{\"type\":\"expr\",\"str\":" + json_quote(expression) +
                          ",\"version\":1}\n";
    answer.delivery = socket_send_all(fd, request);
    // Closing without reading is a valid notification: the request is
    // delivered once it went whole, and its answer is read when it comes.
    if (answer.delivery == Delivery::answered) answer.delivery = Delivery::unanswered;
    return answer;
}

Outcome json_poll(int fd, std::string& line) {
    Outcome answer;
    answer.delivery = Delivery::unanswered;
    char buffer[4096];
    for (;;) {
        std::size_t end = line.find('\n');
        if (end != std::string::npos) {
            line.resize(end);
            std::string str;
            long code = 0;
            // A line that is no reply answers nothing.
            answer.delivery = Delivery::answered;
            if (parse_json_reply(line, str, code)) {
                if (code != 0) answer.delivery = Delivery::error_answer;
                answer.text = str;
            }
            return answer;
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0 && line.size() <= reply_limit) {
            line.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return answer;
        // The connection ended, or sent more than Vim ever replies: no reply
        // will come.
        answer.delivery = Delivery::answered;
        return answer;
    }
}

void socket_wait_readable(int fd, int wait_ms) { wait_readable(fd, wait_ms); }

}  // namespace vimclient
