// The X11 client against displays that this test plays on a display number
// of its own (/tmp/.X11-unix/XN): one that takes the connection and never
// reads, one that answers the set-up and then nothing, and one that answers
// every request with junk. None may hold a notification past its deadline,
// and once a display has missed one, later notifications try it only
// briefly. Real X servers (Xvfb) and real Vims are in tests/testthat.
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "vimclient/vim_client_api.h"

namespace {

// Plays X displays on a background thread and times the shared Vim client against them. A
// PlayedDisplay listens until it is destroyed, while an OnDisplay inside its lifetime points the
// environment at it and stops the shared client on the way in and out, so that a case does not
// inherit the last one's connection. notify() then makes one timed call, and the tests compare its
// time and outcome with the deadline. The server thread and the tests share only the stop flag and
// the recorded set-up data, which a lock guards.
enum class Plays { silent, setup_then_silent, junk };

constexpr const char* x11_dir = "/tmp/.X11-unix";

std::string u16(std::uint16_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 2);
}

std::string u32(std::uint32_t value) {
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// A set-up reply in the host's order: one screen whose root is 0x100.
std::string setup_reply() {
    // The vendor string's length and the number of pixmap formats are both 0, so the screen
    // follows straight after the 32 fixed bytes. The screen takes 40 bytes: its root and 36 zeros,
    // which also say that it lists no depths.
    std::string body = u32(1) + u32(0x400000) + u32(0x1fffff) + u32(0) + u16(0) +
                       u16(65535) + std::string(1, '\1') + std::string(1, '\0') +
                       std::string(10, '\0') + u32(0x100) + std::string(36, '\0');
    // The leading 1 means success. The length field counts units of four bytes: the body is 32 +
    // 40 = 72 bytes, so it says 18.
    return std::string(1, '\1') + '\0' + u16(11) + u16(0) +
           u16(static_cast<std::uint16_t>(body.size() / 4)) + body;
}

// Replies, errors and events for requests never made, and one reply that
// announces more bytes than ever come.
std::string junk() {
    std::string out;
    // In the X protocol a first byte of 1 is a reply, 0 an error and 28 an event.
    for (std::uint8_t kind : {1, 0, 28, 1}) {
        std::string message(1, static_cast<char>(kind));
        message += '\0';
        message += u16(0xbeef);
        message += u32(0);
        // Replies without extra data, errors and events are all 32 bytes, so the 8 bytes built so
        // far are padded with 24 more and the client can still find where each message starts.
        message.resize(32, '\x5a');
        out += message;
    }
    // A whole 32-byte header whose length field announces 0x00ffffff units of four bytes, about 64
    // MiB. None of them follow, so a client that waits for the rest can be freed only by its
    // deadline.
    out += std::string(1, '\1') + '\0' + u16(7) + u32(0x00ffffff) + std::string(24, '\0');
    return out;
}

// A display played for a free N on /tmp/.X11-unix/XN, on TCP port 6000+N
// of 127.0.0.1, and on a socket named in full, ".../X11:N"; gone with the
// object.
class PlayedDisplay {
public:
    explicit PlayedDisplay(Plays plays) : plays_(plays) {
        mkdir(x11_dir, 01777);
        // The search starts between 700 and 899, depending on the process id, so that test
        // processes running at once tend to start at different numbers.
        for (number_ = 700 + getpid() % 200; number_ < 1000; ++number_) {
            path_ = std::string(x11_dir) + "/X" + std::to_string(number_);
            // A number counts as free only if the socket file, the abstract name and the TCP port
            // are all free. Number 750, for example, needs X750 and port 6750.
            if (access(path_.c_str(), F_OK) != 0 && !abstract_taken() &&
                listen_unix(path_) && listen_tcp(6000 + number_))
                break;
            for (int listener : listeners_) close(listener);
            // Without this, a listener from a failed try would stay in the list as a closed
            // descriptor that serve() would poll.
            listeners_.clear();
        }
        char pattern[] = "/tmp/tessel-x11-full-XXXXXX";
        full_dir_ = mkdtemp(pattern);
        listen_unix(full_path());
        // The thread starts last because serve() reads listeners_ without a lock; the list must
        // not change from here until the thread is joined.
        server_ = std::thread([this] { serve(); });
    }
    ~PlayedDisplay() {
        // serve() looks at the flag after each poll of at most 10 ms, so the join is short. The
        // listeners are closed only after it, so the thread never polls a closed descriptor.
        stop_ = true;
        server_.join();
        for (int listener : listeners_) close(listener);
        unlink(path_.c_str());
        unlink(full_path().c_str());
        rmdir(full_dir_.c_str());
    }
    std::string name() const { return ":" + std::to_string(number_); }
    std::string full_path() const { return full_dir_ + "/X11:" + std::to_string(number_); }
    int number() const { return number_; }
    std::string setup_request() const {
        std::lock_guard<std::mutex> hold(lock_);
        return setup_request_;
    }
    int setups() const {
        std::lock_guard<std::mutex> hold(lock_);
        return setups_;
    }

private:
    // On Linux an X server can hold the abstract name even when no socket file exists. Such a name
    // starts after a zero byte and has no terminator, so the address size must count exactly the
    // zero byte and the path: 1 + 19 bytes for "/tmp/.X11-unix/X750". A connection that succeeds
    // means that somebody listens there.
    bool abstract_taken() const {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path_.data(), path_.size());
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        bool taken = connect(fd, reinterpret_cast<sockaddr*>(&address),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 +
                                                    path_.size())) == 0;
        close(fd);
        return taken;
    }
    bool listen_on(int family, const sockaddr* address, socklen_t size) {
        int fd = socket(family, SOCK_STREAM, 0);
        int on = 1;
        // Lets a TCP port be bound again while closed connections of an earlier display on it
        // still linger.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The kernel completes connections into this queue without an accept. That is how a silent
        // display can take a connection and still say nothing.
        if (bind(fd, address, size) == 0 && listen(fd, 64) == 0) {
            listeners_.push_back(fd);
            return true;
        }
        close(fd);
        return false;
    }
    bool listen_unix(const std::string& path) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        return listen_on(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    bool listen_tcp(int port) {
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return listen_on(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    bool is_listener(int fd) const {
        for (int listener : listeners_)
            if (listener == fd) return true;
        return false;
    }
    // Silent: never accepts. Otherwise each connection gets the set-up
    // reply, then nothing or junk for whatever it sends.
    void serve() {
        std::vector<int> clients;
        while (!stop_) {
            std::vector<pollfd> waits;
            // For a silent display the poll set stays empty, and poll() merely sleeps its 10 ms
            // before the stop flag is looked at again.
            if (plays_ != Plays::silent)
                for (int listener : listeners_) waits.push_back({listener, POLLIN, 0});
            for (int client : clients) waits.push_back({client, POLLIN, 0});
            if (poll(waits.data(), waits.size(), 10) <= 0) continue;
            for (const pollfd& wait : waits) {
                if ((wait.revents & POLLIN) == 0) continue;
                if (is_listener(wait.fd)) {
                    clients.push_back(accept(wait.fd, nullptr, nullptr));
                    continue;
                }
                char buffer[65536];
                ssize_t got = recv(wait.fd, buffer, sizeof buffer, 0);
                if (got <= 0) continue;
                // A set-up request opens with the client's byte order, 'l' for little-endian or
                // 'B' for big-endian. Anything else counts as a later request, which only the junk
                // display answers.
                if (buffer[0] == 'l' || buffer[0] == 'B') {
                    {
                        // The request is recorded before the reply goes out, so a client that has
                        // its reply can rely on setups() having counted it.
                        std::lock_guard<std::mutex> hold(lock_);
                        setup_request_.assign(buffer, static_cast<std::size_t>(got));
                        ++setups_;
                    }
                    std::string reply = setup_reply();
                    // The client may have given up and closed by now; without MSG_NOSIGNAL the
                    // write could end the whole test process with SIGPIPE.
                    send(wait.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                } else if (plays_ == Plays::junk) {
                    std::string reply = junk();
                    send(wait.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                }
            }
        }
        for (int client : clients) close(client);
    }

    Plays plays_;
    int number_ = 0;
    std::string path_;
    std::string full_dir_;
    std::vector<int> listeners_;
    std::thread server_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string setup_request_;
    int setups_ = 0;
};

VimProtocols& protocols() {
    static VimProtocols shared("", "");
    return shared;
}

// Points DISPLAY at the played display, and Vim's socket directory at an
// empty one, so that no socket Vim of the name exists.
class OnDisplay {
public:
    explicit OnDisplay(const std::string& display) {
        char pattern[] = "/tmp/tessel-x11-XXXXXX";
        runtime_ = mkdtemp(pattern);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        // Comes after the environment is set, so that the next call starts anew with this display.
        // The tests that count or inspect set-ups need a new connection for each name.
        protocols().stop();
    }
    ~OnDisplay() {
        protocols().stop();
        unsetenv("DISPLAY");
        rmdir(runtime_.c_str());
    }

private:
    std::string runtime_;
};

struct Timed {
    Outcome outcome;
    long long ms;
};

// Needs a live OnDisplay: its empty runtime directory holds no socket for this server name, which
// leaves the X display to be tried. The time is cut to whole milliseconds, so 10.9 ms counts as
// 10.
Timed notify(int limit_ms) {
    auto start = std::chrono::steady_clock::now();
    Timed timed;
    timed.outcome = protocols().remote_expr(
        "TESSELX11", "UpdateOB('GlobalEnv')", Deadline(limit_ms));
    timed.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
    return timed;
}

TEST(VimClientX11, DisplaysThatDoNotAnswerHoldNoNotificationPastItsDeadline) {
    for (Plays plays : {Plays::silent, Plays::setup_then_silent, Plays::junk}) {
        PlayedDisplay display(plays);
        for (int limit : {0, 50, 100}) {
            // A new OnDisplay for each limit makes the next call a first one again, not a brief
            // retry after the previous limit's miss.
            OnDisplay on(display.name());
            std::string label = "plays " + std::to_string(static_cast<int>(plays)) +
                                ", limit " + std::to_string(limit);
            // A limit under the set-up floor is judged by the floor, so limit 0 may take
            // setup_floor_ms plus the 50 ms of slack.
            int deadline = std::max(limit, Deadline::setup_floor_ms);
            Timed first = notify(limit);
            EXPECT_LE(first.ms, deadline + 50) << label;
            EXPECT_EQ(first.outcome.delivery, Delivery::busy) << label;
            for (int again = 0; again < 3; ++again) {
                Timed later = notify(limit);
                EXPECT_LE(later.ms, 10) << label;
                EXPECT_EQ(later.outcome.delivery, Delivery::busy) << label;
            }
        }
    }
}

TEST(VimClientX11, EachFormOfDisplayNameReachesItsDisplay) {
    PlayedDisplay display(Plays::setup_then_silent);
    std::string n = std::to_string(display.number());
    for (const std::string& name :
         {":" + n, ":" + n + ".0", "unix:" + n, "127.0.0.1:" + n, "localhost:" + n + ".0",
          display.full_path()}) {
        // One display serves all six names, so the test looks at the difference: exactly one more
        // set-up per name shows that the name reached this display and that the client connected
        // once.
        int before = display.setups();
        OnDisplay on(name);
        Timed first = notify(50);
        EXPECT_EQ(display.setups(), before + 1) << name;
        EXPECT_LE(first.ms, 100) << name;
    }
}

// An Xauthority field is a two-byte length, high byte first whatever the host's order, and then
// the bytes. "MIT-MAGIC-COOKIE-1" has 18 characters, so it is preceded by the bytes 0 and 18.
std::string auth_field(const std::string& bytes) {
    return std::string(1, static_cast<char>(bytes.size() >> 8)) +
           static_cast<char>(bytes.size() & 0xff) + bytes;
}

// Over the local socket and over TCP to a loopback address alike, the
// Local entry of our host name for this display is the one sent.
TEST(VimClientX11, SetUpCarriesTheCookieOfOurHostAndDisplay) {
    PlayedDisplay display(Plays::setup_then_silent);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string cookie = "0123456789abcdef";
    // Another display's entry first, then ours (family Local, 256).
    std::string other_cookie(16, 'x');
    std::string file = std::string("/tmp/tessel-xauth-") + std::to_string(getpid());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the client can read it. The first entry differs from ours in display number and
    // cookie; played numbers start at 700, so "1" never matches.
    std::ofstream(file, std::ios::binary)
        << std::string("\1\0", 2) + auth_field(host) + auth_field("1") +
               auth_field("MIT-MAGIC-COOKIE-1") + auth_field(other_cookie)
        << std::string("\1\0", 2) + auth_field(host) +
               auth_field(std::to_string(display.number())) +
               auth_field("MIT-MAGIC-COOKIE-1") + auth_field(cookie);
    setenv("XAUTHORITY", file.c_str(), 1);
    for (const std::string& name :
         {display.name(), "127.0.0.1:" + std::to_string(display.number())}) {
        {
            OnDisplay on(name);
            notify(50);
        }
        std::string request = display.setup_request();
        ASSERT_GE(request.size(), 12u) << name;
        std::uint16_t numbers[5];
        // Skips the byte-order mark and its padding byte. The five numbers are the major version
        // 11, the minor version, the length of the authorization name (18), the length of its data
        // (16) and padding.
        std::memcpy(numbers, request.data() + 2, sizeof numbers);
        EXPECT_EQ(numbers[0], 11) << name;
        EXPECT_EQ(numbers[2], 18) << name;
        EXPECT_EQ(numbers[3], 16) << name;
        EXPECT_NE(request.find("MIT-MAGIC-COOKIE-1"), std::string::npos) << name;
        EXPECT_NE(request.find(cookie), std::string::npos) << name;
        EXPECT_EQ(request.find(other_cookie), std::string::npos) << name;
    }
    unsetenv("XAUTHORITY");
    unlink(file.c_str());
}

}  // namespace
