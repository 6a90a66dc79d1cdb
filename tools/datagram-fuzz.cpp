// Test peer: sends generated datagrams to a tessel listener one at a time,
// as fast as the replies come, and checks that each one gets exactly one
// reply of the kind its command defines.
//
//   datagram-fuzz --port P --instance ID [--mode fuzz|load|repeat] [--seed S]
//                 [--count N] [--seconds T] [--reply-timeout T] [--from ADDRESS]
//                 [--burst B] [--send HEX]...
//
// fuzz: every code with random arguments, random binary, R code fragments and
// mutations of them, oversize datagrams, node keys of arbitrary bytes.
// load: well-formed commands only (evaluations, version queries, browser
// commands). The run ends after N datagrams or T seconds, whichever comes
// first; the same seed sends the same datagrams. --from sends from that
// local IPv4 address. --burst sends B datagrams back to back before it reads
// their replies, which must come in the order sent. --send (repeated) sends
// the datagrams given in hexadecimal, as one burst, in place of generated
// ones, and prints each reply as "reply: TEXT" (escaped). repeat: the given
// datagrams are sent over and over in their order, in bursts of B, until N or
// T, and their replies are checked but not printed. The last line is a
// summary:
//   sent N replies N lost N wrong N extra N busy N seconds S rate R
// Exits 0 when no reply was lost, wrong or extra.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "core/tessel_version.h"

namespace {

constexpr std::size_t datagram_size = TESSEL_DATAGRAM_SIZE;
constexpr std::size_t largest_udp = 65507;
constexpr std::size_t server_name_limit = 127;

struct Options {
    int port = 0;
    std::string instance;
    bool load = false;
    bool repeat = false;
    unsigned long long seed = 1;
    long count = 100000;
    double seconds = 60;
    int reply_timeout_ms = 10000;
    std::string from;
    long burst = 1;
    std::vector<std::string> given;
};

std::string from_hex(const char* hex) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

// What the listener must answer: one exact text, which a command that needs
// R may replace by "R is busy.".
struct Expected {
    std::string text;
    bool may_be_busy;
};

using Clock = std::chrono::steady_clock;

// A reply that the command forms: the table's format filled in.
std::string formed(const char* format, const std::string& value, const std::string& more = "") {
    std::vector<char> text(datagram_size);
    std::snprintf(text.data(), text.size(), format, value.c_str(), more.c_str());
    return text.data();
}

Expected expected_reply(const std::string& datagram, const Options& options) {
    if (datagram.size() > datagram_size) return {REPLY_TOO_LONG, false};
    const Command& command = tessel_command_for(datagram.empty() ? 0 : static_cast<unsigned char>(datagram[0]));
    std::string argument = datagram.empty() ? "" : datagram.substr(1);
    argument = argument.substr(0, argument.find('\0'));
    if (!command.reply_formed) return {command.reply, command.needs_r};
    if (command.code == 2)
        return {formed(command.reply, TESSEL_EDITOR_VERSION, options.instance), false};
    return {formed(command.reply, argument.substr(0, server_name_limit)), false};
}

class Generator {
public:
    Generator(unsigned long long seed, bool load) : random_(seed), load_(load) {}

    std::string next() { return load_ ? well_formed() : fuzzed(); }

private:
    std::mt19937_64 random_;
    bool load_;

    std::size_t below(std::size_t n) { return random_() % n; }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

    std::string bytes(std::size_t length, bool zeros) {
        std::string out(length, '\0');
        for (char& c : out) c = static_cast<char>(zeros ? below(256) : 1 + below(255));
        return out;
    }

    // Pieces that build R code: values, operators, brackets and quotes, but no
    // loop, no sleep and no name that a later piece could read back and grow.
    std::string r_code() {
        static const char* const pieces[] = {
            "1", "2L", "3.5", "-", "+", "*", "/", "^", "(", ")", "[", "]",
            "[[", "]]", "{", "}", "'", "\"", "`", ",", ";", "\n", " ", "#",
            "$", "@", "::", "<-", "=", "!", "&&", "||", "%%", "%in%", "~",
            "\\", "NULL", "NA", "TRUE", "Inf", "NaN", "letters",
            "LETTERS", "pi", "c(", "list(", "paste(", "nchar(", "rev(",
            "identity(", "ls()", "search()", "stop('fz')", "warning('fz')",
            "function(a) a", "fz1 <- ", "fz2 = ", "'\xc3\xa9'", "\xff\xfe",
            "1:3", "data.frame(a = 1:2)", "structure(1, label = 'L')",
            "new.env()", "quote(", "if (TRUE) ", " else ", "invisible("};
        constexpr std::size_t n = sizeof pieces / sizeof pieces[0];
        std::string out;
        for (std::size_t i = 1 + below(12); i > 0; --i) out += pieces[below(n)];
        // The first byte must not read as a command code.
        if (!out.empty() && static_cast<unsigned char>(out[0]) < 10) out[0] = ' ';
        return out;
    }

    // Node keys of arbitrary bytes, and keys that look like real ones.
    std::string node_key() {
        static const char* const shapes[] = {
            "package:stats", "package:base-pi", "package:", "fz1$", "fz2@",
            "x$y$", "df$", "$", "@", "-", "package:stats-", "[[1]]$"};
        if (chance(50)) return bytes(below(600), false);
        std::string key = shapes[below(sizeof shapes / sizeof shapes[0])];
        if (chance(30)) key += bytes(below(20), false);
        return key;
    }

    // Code 9 keeps commands that touch R refused until the next top-level
    // command, so it comes rarely enough for most of them to run.
    std::string command() {
        char code = static_cast<char>(chance(2) ? 9 : 1 + below(8));
        std::string argument;
        switch (below(4)) {
        case 0: argument = bytes(below(64), true); break;
        case 1: argument = node_key(); break;
        case 2: argument = bytes(below(datagram_size), false); break;
        default: break;
        }
        return code + argument;
    }

    std::string oversize() {
        return r_code() + bytes(datagram_size + 1 + below(largest_udp - datagram_size - 64), true);
    }

    // Byte flips, insertions and deletions of another generated datagram.
    std::string mutated() {
        std::string base = chance(50) ? r_code() : command();
        for (std::size_t i = 1 + below(4); i > 0 && !base.empty(); --i) {
            std::size_t at = below(base.size());
            switch (below(3)) {
            case 0: base[at] = static_cast<char>(base[at] ^ (1 << below(8))); break;
            case 1: base.insert(at, 1, static_cast<char>(below(256))); break;
            default: base.erase(at, 1); break;
            }
        }
        return base;
    }

    std::string fuzzed() {
        switch (below(10)) {
        case 0: case 1: case 2: return command();
        case 3: case 4: return r_code();
        case 5: case 6: return mutated();
        case 7: return bytes(below(datagram_size + 1), true);
        case 8: return std::string(1, static_cast<char>(5)) + node_key();
        default: return chance(10) ? oversize() : std::string(below(3), '\0');
        }
    }

    std::string well_formed() {
        static const char* const evaluations[] = {
            "1 + 1", "length(ls())", "'text'", "nchar(paste(letters, collapse = ''))",
            "exists('load_value')", "sum(1:100)"};
        switch (below(8)) {
        case 0: return "\x02";
        case 1: return "\x03";
        case 2: return "\x04";
        case 3: return chance(50) ? "\x05package:stats" : "\x05package:base";
        default: return evaluations[below(sizeof evaluations / sizeof evaluations[0])];
        }
    }
};

class Peer {
public:
    Peer(int port, const std::string& from) : fd_(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) {
        std::memset(&to_, 0, sizeof to_);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(static_cast<uint16_t>(port));
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        if (!from.empty()) bind_to(from);
    }
    ~Peer() { close(fd_); }
    bool ok() const { return fd_ >= 0; }

    bool send(const std::string& datagram) {
        return sendto(fd_, datagram.data(), datagram.size(), 0,
                      reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
               static_cast<ssize_t>(datagram.size());
    }

    // One reply within the time, or false.
    bool receive(std::string& reply, int timeout_ms) {
        pollfd wait = {fd_, POLLIN, 0};
        if (poll(&wait, 1, timeout_ms) <= 0) return false;
        char buffer[datagram_size + 1];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n < 0) return false;
        reply.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }

private:
    void bind_to(const std::string& address) {
        sockaddr_in local;
        std::memset(&local, 0, sizeof local);
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
            bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    int fd_;
    sockaddr_in to_;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        const char* value = argv[i + 1];
        if (flag == "--port") options.port = std::atoi(value);
        else if (flag == "--instance") options.instance = value;
        else if (flag == "--mode") {
            options.load = std::strcmp(value, "load") == 0;
            options.repeat = std::strcmp(value, "repeat") == 0;
        }
        else if (flag == "--seed") options.seed = std::strtoull(value, nullptr, 10);
        else if (flag == "--count") options.count = std::atol(value);
        else if (flag == "--seconds") options.seconds = std::atof(value);
        else if (flag == "--from") options.from = value;
        else if (flag == "--burst") options.burst = std::atol(value);
        else if (flag == "--send") options.given.push_back(from_hex(value));
        else if (flag == "--reply-timeout") options.reply_timeout_ms = static_cast<int>(std::atof(value) * 1000);
        else return false;
    }
    if (!options.given.empty() && !options.repeat) {
        options.count = static_cast<long>(options.given.size());
        options.burst = options.count;
    }
    return argc % 2 == 1 && options.port > 0 && options.burst > 0 &&
           (!options.repeat || !options.given.empty());
}

// Shows a datagram's first bytes, escaped, for the reports.
std::string shown(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < 60; ++i) {
        unsigned char c = bytes[i];
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        out += escaped;
    }
    return bytes.size() > 60 ? out + "... (" + std::to_string(bytes.size()) + " bytes)" : out;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: datagram-fuzz --port P --instance ID [--mode fuzz|load|repeat]"
                             " [--seed S] [--count N] [--seconds T] [--reply-timeout T] [--from ADDRESS]"
                             " [--burst B] [--send HEX]...\n");
        return 2;
    }
    Peer peer(options.port, options.from);
    if (!peer.ok()) return 2;
    Generator generator(options.seed, options.load);
    long sent = 0, replies = 0, lost = 0, wrong = 0, busy_replies = 0, reported = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options.seconds));
    std::string reply;
    while (sent < options.count && Clock::now() < end) {
        std::vector<std::string> burst;
        while (static_cast<long>(burst.size()) < options.burst && sent < options.count) {
            burst.push_back(options.given.empty() ? generator.next()
                                                      : options.given[sent % options.given.size()]);
            if (!peer.send(burst.back())) {
                std::fprintf(stderr, "send failed: %s\n", shown(burst.back()).c_str());
                return 2;
            }
            ++sent;
        }
        for (const std::string& datagram : burst) {
            Expected expected = expected_reply(datagram, options);
            if (!peer.receive(reply, options.reply_timeout_ms)) {
                ++lost;
                if (reported++ < 10) std::fprintf(stderr, "no reply to: %s\n", shown(datagram).c_str());
                continue;
            }
            ++replies;
            if (!options.given.empty() && !options.repeat) std::printf("reply: %s\n", shown(reply).c_str());
            if (reply == REPLY_BUSY && expected.may_be_busy) {
                ++busy_replies;
            } else if (reply != expected.text) {
                ++wrong;
                if (reported++ < 10)
                    std::fprintf(stderr, "reply '%s' to: %s\n", shown(reply).c_str(), shown(datagram).c_str());
            }
        }
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Anything that arrives now answers no datagram: a second reply.
    long extra = 0;
    while (peer.receive(reply, 1000)) ++extra;
    std::printf("sent %ld replies %ld lost %ld wrong %ld extra %ld busy %ld seconds %.1f rate %.0f\n",
                sent, replies, lost, wrong, extra, busy_replies, seconds,
                seconds > 0 ? sent / seconds : 0.0);
    return lost == 0 && wrong == 0 && extra == 0 ? 0 : 1;
}
