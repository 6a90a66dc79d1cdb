// Opening an X11 display as libxcb does, every step bounded by one end time:
// the display name, the socket (on Linux the abstract socket first, then the
// file in /tmp/.X11-unix; TCP port 6000+N for a host), the cookie from the
// Xauthority file (none found: no authorisation), and the set-up.
#include "vimclient/x11_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/posix/posix_features.h"
#include "vimclient/vim_protocols.h"

namespace vimclient {

namespace {

constexpr char cookie_name[] = "MIT-MAGIC-COOKIE-1";
constexpr std::uint16_t family_internet = 0;
constexpr std::uint16_t family_internet6 = 6;
constexpr std::uint16_t family_local = 256;
constexpr std::uint16_t family_wild = 65535;
// An Xauthority file larger than this is not read.
constexpr std::size_t authority_limit = 1 << 20;

bool all_digits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// One entry of an Xauthority file.
struct AuthEntry {
    std::uint16_t family = 0;
    std::string address, number, name, data;
};

std::uint16_t big_endian16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(
        (static_cast<unsigned char>(bytes[at]) << 8) |
        static_cast<unsigned char>(bytes[at + 1]));
}

bool read_field(const std::string& file, std::size_t& at, std::string& out) {
    if (at + 2 > file.size()) return false;
    std::size_t size = big_endian16(file, at);
    at += 2;
    if (at + size > file.size()) return false;
    out = file.substr(at, size);
    at += size;
    return true;
}

bool read_entry(const std::string& file, std::size_t& at, AuthEntry& entry) {
    if (at + 2 > file.size()) return false;
    entry.family = big_endian16(file, at);
    at += 2;
    return read_field(file, at, entry.address) && read_field(file, at, entry.number) &&
           read_field(file, at, entry.name) && read_field(file, at, entry.data);
}

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

bool entry_matches(const AuthEntry& entry, const X11Address& address, bool local,
                   const std::string& peer, const std::string& host) {
    if (entry.name != cookie_name) return false;
    if (!entry.number.empty() && entry.number != address.number) return false;
    if (entry.family == family_wild) return true;
    if (entry.family == family_local) return local && entry.address == host;
    if (entry.family == family_internet || entry.family == family_internet6)
        return !peer.empty() && entry.address == peer;
    return false;
}

// Waits for a connection in progress: 0 when made, -1 when still pending
// at `end_ms`, else the error that ended it.
int pending_result(int fd, long long end_ms) {
    long long left = end_ms - Deadline::now_ms();
    pollfd wait = {fd, POLLOUT, 0};
    if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0) return -1;
    int error = 0;
    socklen_t error_size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_size) != 0) return errno;
    return error;
}

// Connects `fd` by `end_ms`; -1 (closed) with `failure` set otherwise. A
// full backlog or a connection still pending at the end is no answer.
int connect_by(int fd, const sockaddr* address, socklen_t size, long long end_ms,
               X11Open& failure) {
    failure = X11Open::absent;
    if (connect(fd, address, size) == 0) return fd;
    int error = errno;
    if (error == EAGAIN) {
        failure = X11Open::no_answer;
    } else if (error == EINPROGRESS || error == EINTR) {
        int result = pending_result(fd, end_ms);
        if (result == 0) return fd;
        if (result < 0) failure = X11Open::no_answer;
    }
    close(fd);
    return -1;
}

int unix_connect(const std::string& path, bool abstract, long long end_ms,
                 X11Open& failure) {
    failure = X11Open::absent;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                            path.size() + (abstract ? 0 : 1));
    int fd = posix::open_socket(AF_UNIX, SOCK_STREAM, 0, posix::Blocking::no);
    if (fd < 0) return -1;
    return connect_by(fd, reinterpret_cast<sockaddr*>(&address), size, end_ms, failure);
}

int local_connect(const X11Address& address, long long end_ms, X11Open& failure) {
    if (!address.path.empty()) return unix_connect(address.path, false, end_ms, failure);
    std::string path = "/tmp/.X11-unix/X" + address.number;
#if TESSEL_HAVE_ABSTRACT_SOCKETS
    int fd = unix_connect(path, true, end_ms, failure);
    if (fd >= 0 || failure == X11Open::no_answer) return fd;
#endif
    return unix_connect(path, false, end_ms, failure);
}

// The peer's address as Xauthority writes it (an IPv4 address mapped into
// IPv6 as IPv4), and whether it is a loopback address.
std::string peer_of(const sockaddr* address, bool& loopback) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        const char* bytes = reinterpret_cast<const char*>(&v4->sin_addr);
        loopback = static_cast<unsigned char>(bytes[0]) == 127;
        return std::string(bytes, 4);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    const char* bytes = reinterpret_cast<const char*>(&v6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
        loopback = static_cast<unsigned char>(bytes[12]) == 127;
        return std::string(bytes + 12, 4);
    }
    loopback = IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    return std::string(bytes, 16);
}

// TCP to port 6000+N of `address.host`, the addresses in turn.
int tcp_connect(const X11Address& address, long long end_ms, X11Open& failure,
                std::string& peer, bool& loopback) {
    failure = X11Open::absent;
    long port = 6000 + std::strtol(address.number.c_str(), nullptr, 10);
    if (port > 65535) return -1;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0; at = at->ai_next) {
        int candidate = posix::open_socket(at->ai_family, SOCK_STREAM, 0, posix::Blocking::no);
        if (candidate < 0) continue;
        fd = connect_by(candidate, at->ai_addr, at->ai_addrlen, end_ms, failure);
        if (fd >= 0) peer = peer_of(at->ai_addr, loopback);
        if (failure == X11Open::no_answer) break;
    }
    freeaddrinfo(found);
    return fd;
}

std::string authority_file() {
    const char* named = std::getenv("XAUTHORITY");
    if (named != nullptr && named[0] != 0) return named;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) return "";
    return std::string(home) + "/.Xauthority";
}

std::size_t padded(std::size_t size) { return (size + 3) & ~std::size_t(3); }

// The set-up request: our byte order, protocol 11.0, the cookie if any.
std::string setup_request(const std::string& cookie) {
    std::uint16_t one = 1;
    bool little = *reinterpret_cast<const unsigned char*>(&one) == 1;
    std::string name = cookie.empty() ? "" : cookie_name;
    std::uint16_t numbers[5] = {11, 0, static_cast<std::uint16_t>(name.size()),
                                static_cast<std::uint16_t>(cookie.size()), 0};
    std::string out(1, little ? 'l' : 'B');
    out += '\0';
    out.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    out += name;
    out.resize(padded(out.size()), '\0');
    out += cookie;
    out.resize(padded(out.size()), '\0');
    return out;
}

// Reads the set-up reply: ids, the longest request, the root of screen 0.
X11Open read_setup(X11Server& server, long long end_ms) {
    std::string head, body;
    X11Wait got = server.wire.read(8, end_ms, head);
    if (got == X11Wait::done)
        got = server.wire.read(4 * static_cast<std::size_t>(x11_u16(head, 6)), end_ms, body);
    if (got == X11Wait::timed_out) return X11Open::no_answer;
    if (got == X11Wait::lost || head[0] != 1 || body.size() < 32) return X11Open::absent;
    std::string reply = head + body;
    server.id_base = x11_u32(reply, 12);
    server.id_mask = x11_u32(reply, 16);
    std::size_t vendor = x11_u16(reply, 24);
    server.max_request_bytes = 4 * static_cast<std::size_t>(x11_u16(reply, 26));
    std::size_t formats = static_cast<unsigned char>(reply[29]);
    std::size_t screen = 40 + padded(vendor) + 8 * formats;
    if (static_cast<unsigned char>(reply[28]) == 0 || screen + 4 > reply.size())
        return X11Open::absent;
    server.root = x11_u32(reply, screen);
    return X11Open::opened;
}

}  // namespace

bool x11_parse_display(const std::string& name, X11Address& address) {
    address = X11Address();
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return false;
    std::string number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (!all_digits(number)) return false;
    address.number = number;
    if (name[0] == '/') {
        address.path = name;
        return true;
    }
    std::string host = name.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "unix") host.clear();
    address.host = host;
    return true;
}

std::string x11_cookie(const std::string& file, const X11Address& address,
                       bool local, const std::string& peer) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return "";
    std::string bytes(authority_limit + 1, '\0');
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() > static_cast<std::streamsize>(authority_limit)) return "";
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    std::string host = host_name();
    AuthEntry entry;
    for (std::size_t at = 0; read_entry(bytes, at, entry);)
        if (entry_matches(entry, address, local, peer, host)) return entry.data;
    return "";
}

X11Open x11_open(const std::string& name, long long end_ms, X11Server& server) {
    server.wire.close();
    X11Address address;
    if (!x11_parse_display(name, address)) return X11Open::absent;
    X11Open failure = X11Open::absent;
    std::string peer;
    bool local = true;
    int fd = address.host.empty()
                 ? local_connect(address, end_ms, failure)
                 : tcp_connect(address, end_ms, failure, peer, local);
    if (fd < 0) return failure;
    server.wire.attach(fd);
    std::string cookie = x11_cookie(authority_file(), address, local, peer);
    X11Wait sent = server.wire.write(setup_request(cookie), end_ms);
    X11Open opened = sent == X11Wait::timed_out ? X11Open::no_answer
                     : sent == X11Wait::lost    ? X11Open::absent
                                                : read_setup(server, end_ms);
    if (opened != X11Open::opened) server.wire.close();
    return opened;
}

}  // namespace vimclient
