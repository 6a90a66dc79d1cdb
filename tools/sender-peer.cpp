// Test peer for the sender check: plays the senders that a listener on
// 127.0.0.1:PORT must tell apart, as another local user would and as the
// user's own programs do.
//
//   sender-peer forge   --port P --as Q [--send HEX]
//       binds 127.0.0.2:Q and sends with an IP_PKTINFO source of 127.0.0.1, so
//       that the datagram comes from 127.0.0.1:Q (any user may do this)
//   sender-peer twin    --port P --as Q [--send HEX]
//       binds 127.0.0.1:Q with SO_REUSEADDR, connects it elsewhere, sends
//   sender-peer hold    [--address A] [--as Q] [--reuseaddr 1] [--connect C]
//       binds A:Q (0.0.0.0:0 by default), prints "ready <port>", then prints
//       every datagram it receives as "reply: TEXT" until killed
//   sender-peer send    --port P [--bind A [--as Q]] [--connect 1] [--send HEX]
//       sends once from a new socket (bound to A:Q, connect()ed to the
//       listener) and prints the replies that come within --reply-timeout
//   sender-peer trickle --port P --seconds T --every S [--send HEX]
//       one datagram every S seconds from one socket
//   sender-peer flood   --port P --rate R --seconds T
//       R empty datagrams a second from one socket, paced
//   sender-peer race    --port P --attempts N --every S [--seconds T] [--send HEX]
//       each attempt a new socket that sends and closes at once
//   sender-peer peer    --port P --seconds T --every S [--fresh 1] [--send HEX,HEX...]
//       the user's own plug-in: sends the datagrams in turn, each kept open
//       until its reply (at most 1 s), from one socket or a new one each time
//   sender-peer sink    --seconds T
//       prints "port <port>", then receives on 127.0.0.1 as the listener does
//       (IP_PKTINFO, blocking) and drops what comes: "receiving alone" for the
//       cost of a flood
//
// HEX is the datagram in hexadecimal (default: empty). Every mode but hold
// ends with one summary line of counts, "name N ...".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol.h"

namespace {

using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> options;

std::string option(const char* name, const char* fallback = "") {
    auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

double number(const char* name, double fallback = 0) {
    std::string value = option(name);
    return value.empty() ? fallback : std::atof(value.c_str());
}

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

sockaddr_in address_of(const std::string& host, int port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

sockaddr_in listener() { return address_of("127.0.0.1", static_cast<int>(number("port"))); }

int udp_socket() { return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP); }

bool bind_to(int s, const std::string& host, int port, bool reuse) {
    int on = 1;
    if (reuse) setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = address_of(host, port);
    return bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

int local_port(int s) {
    sockaddr_in address;
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

bool send_to(int s, const std::string& datagram, const sockaddr_in& to) {
    return sendto(s, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(datagram.size());
}

// One datagram within `timeout_ms`, or false.
bool receive(int s, std::string& text, int timeout_ms) {
    pollfd wait = {s, POLLIN, 0};
    if (poll(&wait, 1, timeout_ms) <= 0) return false;
    char buffer[TESSEL_DATAGRAM_SIZE + 1];
    ssize_t n = recv(s, buffer, sizeof buffer, 0);
    if (n < 0) return false;
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

std::string datagram() { return from_hex(option("send")); }

void sleep_seconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int forge() {
    int s = udp_socket();
    int as = static_cast<int>(number("as"));
    if (!bind_to(s, "127.0.0.2", as, false)) {
        std::printf("bind failed %d\n", errno);
        return 1;
    }
    std::string text = datagram();
    iovec data = {&text[0], text.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    sockaddr_in to = listener();
    msghdr message = {};
    message.msg_name = &to;
    message.msg_namelen = sizeof to;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info = {};
    info.ipi_spec_dst.s_addr = htonl(INADDR_LOOPBACK);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    bool sent = sendmsg(s, &message, 0) == static_cast<ssize_t>(text.size());
    std::printf("forged %d from 127.0.0.1:%d\n", sent ? 1 : 0, as);
    return sent ? 0 : 1;
}

int twin() {
    int s = udp_socket();
    int as = static_cast<int>(number("as"));
    sockaddr_in elsewhere = address_of("127.0.0.1", 9);
    if (!bind_to(s, "127.0.0.1", as, true) ||
        connect(s, reinterpret_cast<sockaddr*>(&elsewhere), sizeof elsewhere) != 0) {
        std::printf("twin 0 error %d\n", errno);
        return 1;
    }
    bool sent = send_to(s, datagram(), listener());
    std::printf("twin %d from 127.0.0.1:%d\n", sent ? 1 : 0, as);
    return sent ? 0 : 1;
}

// Prints a reply, escaped, as "reply: TEXT".
void print_reply(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        shown += escaped;
    }
    std::printf("reply: %s\n", shown.c_str());
    std::fflush(stdout);
}

int hold() {
    int s = udp_socket();
    if (!bind_to(s, option("address", "0.0.0.0"), static_cast<int>(number("as")),
                 number("reuseaddr") != 0)) {
        std::printf("bind failed %d\n", errno);
        return 1;
    }
    if (number("connect") > 0) {
        sockaddr_in to = address_of("127.0.0.1", static_cast<int>(number("connect")));
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::printf("ready %d\n", local_port(s));
    std::fflush(stdout);
    std::string text;
    for (;;)
        if (receive(s, text, -1)) print_reply(text);
}

int send_once() {
    int s = udp_socket();
    if (!option("bind").empty() &&
        !bind_to(s, option("bind"), static_cast<int>(number("as")), false)) {
        std::printf("bind failed %d\n", errno);
        return 1;
    }
    sockaddr_in to = listener();
    if (number("connect") != 0 && connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return 1;
    if (!send_to(s, datagram(), to)) return 1;
    int replies = 0;
    std::string text;
    while (receive(s, text, static_cast<int>(number("reply-timeout", 1) * 1000))) {
        print_reply(text);
        ++replies;
    }
    std::printf("replies %d\n", replies);
    return 0;
}

int trickle() {
    int s = udp_socket();
    std::string text = datagram();
    double every = number("every", 1);
    long sent = 0;
    auto end = Clock::now() + std::chrono::duration<double>(number("seconds", 5));
    while (Clock::now() < end) {
        sent += send_to(s, text, listener()) ? 1 : 0;
        sleep_seconds(every);
    }
    std::printf("sent %ld\n", sent);
    return 0;
}

// Sends in bursts of a millisecond's worth, so that the rate holds without
// a sleep per datagram.
int flood() {
    int s = udp_socket();
    int size = 1 << 20;
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    double rate = number("rate", 20000);
    double seconds = number("seconds", 5);
    auto start = Clock::now();
    long sent = 0;
    for (;;) {
        double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds) break;
        long due = static_cast<long>(elapsed * rate);
        for (; sent < due; ++sent) send_to(s, "", listener());
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    std::printf("sent %ld\n", sent);
    return 0;
}

int race() {
    std::string text = datagram();
    long attempts = static_cast<long>(number("attempts", 50));
    long made = 0, failed = 0;
    auto end = Clock::now() + std::chrono::duration<double>(number("seconds", 1e6));
    for (long i = 0; i < attempts && Clock::now() < end; ++i) {
        // The kernel may have no free port just now: the user's socket holds it.
        auto give_up = Clock::now() + std::chrono::seconds(1);
        bool sent = false;
        while (!sent && Clock::now() < give_up) {
            int s = udp_socket();
            sent = send_to(s, text, listener());
            close(s);
        }
        made += sent ? 1 : 0;
        failed += sent ? 0 : 1;
        sleep_seconds(number("every", 1.1));
    }
    std::printf("attempts %ld failed %ld\n", made, failed);
    return 0;
}

// The datagrams of --send, separated by commas.
std::vector<std::string> datagrams() {
    std::vector<std::string> out;
    std::string list = option("send");
    std::size_t at = 0;
    do {
        std::size_t comma = list.find(',', at);
        out.push_back(from_hex(list.substr(at, comma == std::string::npos ? comma : comma - at)));
        at = comma == std::string::npos ? comma : comma + 1;
    } while (at != std::string::npos);
    return out;
}

// Sends the datagrams in turn, one every S seconds, each waiting for its
// reply (at most 1 s): from one socket kept open, or with --fresh 1 from a
// new socket each time.
int peer() {
    std::vector<std::string> texts = datagrams();
    bool fresh = number("fresh") != 0;
    double every = number("every", 0.025);
    long sent = 0, served = 0, held = 0, refused = 0, lost = 0;
    auto end = Clock::now() + std::chrono::duration<double>(number("seconds", 5));
    int s = fresh ? -1 : udp_socket();
    while (Clock::now() < end) {
        if (fresh) s = udp_socket();
        if (send_to(s, texts[sent % texts.size()], listener())) {
            ++sent;
            std::string reply;
            if (!receive(s, reply, 1000)) ++lost;
            else if (reply == REPLY_QUARANTINE) ++held;
            else if (reply.compare(0, 9, "Refused: ") == 0) ++refused;
            else ++served;
        }
        if (fresh) close(s);
        sleep_seconds(every);
    }
    std::printf("sent %ld served %ld held %ld refused %ld lost %ld\n", sent, served, held,
                refused, lost);
    return 0;
}

int sink() {
    int s = udp_socket();
    int on = 1;
    setsockopt(s, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    if (!bind_to(s, "127.0.0.1", 0, false)) return 1;
    std::printf("port %d\n", local_port(s));
    std::fflush(stdout);
    // Blocking receives, as the listener makes them, with a wake-up to see
    // the time.
    timeval slice = {0, 100000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    auto end = Clock::now() + std::chrono::duration<double>(number("seconds", 5));
    long received = 0;
    char buffer[TESSEL_DATAGRAM_SIZE];
    alignas(cmsghdr) char control[64];
    while (Clock::now() < end) {
        // As the listener receives: the sender, the interface, the whole length.
        sockaddr_in from;
        iovec data = {buffer, sizeof buffer};
        msghdr message = {};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (recvmsg(s, &message, MSG_TRUNC) >= 0) ++received;
    }
    std::printf("received %ld\n", received);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: sender-peer MODE [--name value]...\n");
        return 2;
    }
    for (int i = 2; i + 1 < argc; i += 2) options[argv[i] + 2] = argv[i + 1];
    std::string mode = argv[1];
    if (mode == "forge") return forge();
    if (mode == "twin") return twin();
    if (mode == "hold") return hold();
    if (mode == "send") return send_once();
    if (mode == "trickle") return trickle();
    if (mode == "flood") return flood();
    if (mode == "race") return race();
    if (mode == "peer") return peer();
    if (mode == "sink") return sink();
    std::fprintf(stderr, "sender-peer: unknown mode %s\n", mode.c_str());
    return 2;
}
