// The X11 client against displays that this test plays on a display number
// of its own (/tmp/.X11-unix/XN): one that takes the connection and never
// reads, one that answers the set-up and then nothing, and one that answers
// every request with junk. None may hold a notification past its deadline,
// and once a display has missed one, later notifications try it only
// briefly. Real X servers (Xvfb) and real Vims are in tests/testthat.
#include <gtest/gtest.h>
#include <poll.h>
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

#include "platform/vim_client_api.h"

namespace {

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
    std::string body = u32(1) + u32(0x400000) + u32(0x1fffff) + u32(0) + u16(0) +
                       u16(65535) + std::string(1, '\1') + std::string(1, '\0') +
                       std::string(10, '\0') + u32(0x100) + std::string(36, '\0');
    return std::string(1, '\1') + '\0' + u16(11) + u16(0) +
           u16(static_cast<std::uint16_t>(body.size() / 4)) + body;
}

// Replies, errors and events for requests never made, and one reply that
// announces more bytes than ever come.
std::string junk() {
    std::string out;
    for (std::uint8_t kind : {1, 0, 28, 1}) {
        std::string message(1, static_cast<char>(kind));
        message += '\0';
        message += u16(0xbeef);
        message += u32(0);
        message.resize(32, '\x5a');
        out += message;
    }
    out += std::string(1, '\1') + '\0' + u16(7) + u32(0x00ffffff) + std::string(24, '\0');
    return out;
}

// A display played on /tmp/.X11-unix/XN for a free N; gone with the object.
class PlayedDisplay {
public:
    explicit PlayedDisplay(Plays plays) : plays_(plays) {
        mkdir(x11_dir, 01777);
        for (number_ = 700 + getpid() % 200; number_ < 1000; ++number_) {
            path_ = std::string(x11_dir) + "/X" + std::to_string(number_);
            if (access(path_.c_str(), F_OK) != 0 && !abstract_taken() && listen_here()) break;
        }
        server_ = std::thread([this] { serve(); });
    }
    ~PlayedDisplay() {
        stop_ = true;
        server_.join();
        close(listener_);
        unlink(path_.c_str());
    }
    std::string name() const { return ":" + std::to_string(number_); }
    int number() const { return number_; }
    std::string setup_request() const {
        std::lock_guard<std::mutex> hold(lock_);
        return setup_request_;
    }

private:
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
    bool listen_here() {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 64) == 0)
            return true;
        close(listener_);
        return false;
    }
    // Silent: never accepts. Otherwise each connection gets the set-up
    // reply, then nothing or junk for whatever it sends.
    void serve() {
        std::vector<int> clients;
        while (!stop_) {
            std::vector<pollfd> waits;
            if (plays_ != Plays::silent) waits.push_back({listener_, POLLIN, 0});
            for (int client : clients) waits.push_back({client, POLLIN, 0});
            if (poll(waits.data(), waits.size(), 10) <= 0) continue;
            for (const pollfd& wait : waits) {
                if ((wait.revents & POLLIN) == 0) continue;
                if (wait.fd == listener_) {
                    clients.push_back(accept(listener_, nullptr, nullptr));
                    continue;
                }
                char buffer[65536];
                ssize_t got = recv(wait.fd, buffer, sizeof buffer, 0);
                if (got <= 0) continue;
                if (buffer[0] == 'l' || buffer[0] == 'B') {
                    {
                        std::lock_guard<std::mutex> hold(lock_);
                        setup_request_.assign(buffer, static_cast<std::size_t>(got));
                    }
                    std::string reply = setup_reply();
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
    int listener_ = -1;
    std::thread server_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;
    std::string setup_request_;
};

// Points DISPLAY at the played display, and Vim's socket directory at an
// empty one, so that no socket Vim of the name exists.
class OnDisplay {
public:
    explicit OnDisplay(const std::string& display) {
        char pattern[] = "/tmp/tessel-x11-XXXXXX";
        runtime_ = mkdtemp(pattern);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        vim_protocols_transport().stop();
    }
    ~OnDisplay() {
        vim_protocols_transport().stop();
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

Timed notify(int limit_ms) {
    auto start = std::chrono::steady_clock::now();
    Timed timed;
    timed.outcome = vim_protocols_transport().remote_expr(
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
            OnDisplay on(display.name());
            std::string label = "plays " + std::to_string(static_cast<int>(plays)) +
                                ", limit " + std::to_string(limit);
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

std::string auth_field(const std::string& bytes) {
    return std::string(1, static_cast<char>(bytes.size() >> 8)) +
           static_cast<char>(bytes.size() & 0xff) + bytes;
}

TEST(VimClientX11, SetUpCarriesTheCookieOfOurHostAndDisplay) {
    PlayedDisplay display(Plays::setup_then_silent);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string cookie = "0123456789abcdef";
    // Another display's entry first, then ours (family Local, 256).
    std::string other_cookie(16, 'x');
    std::string file = std::string("/tmp/tessel-xauth-") + std::to_string(getpid());
    std::ofstream(file, std::ios::binary)
        << std::string("\1\0", 2) + auth_field(host) + auth_field("1") +
               auth_field("MIT-MAGIC-COOKIE-1") + auth_field(other_cookie)
        << std::string("\1\0", 2) + auth_field(host) +
               auth_field(std::to_string(display.number())) +
               auth_field("MIT-MAGIC-COOKIE-1") + auth_field(cookie);
    setenv("XAUTHORITY", file.c_str(), 1);
    {
        OnDisplay on(display.name());
        notify(50);
    }
    unsetenv("XAUTHORITY");
    unlink(file.c_str());
    std::string request = display.setup_request();
    ASSERT_GE(request.size(), 12u);
    std::uint16_t numbers[5];
    std::memcpy(numbers, request.data() + 2, sizeof numbers);
    EXPECT_EQ(numbers[0], 11);
    EXPECT_EQ(numbers[2], 18);
    EXPECT_EQ(numbers[3], 16);
    EXPECT_NE(request.find("MIT-MAGIC-COOKIE-1"), std::string::npos);
    EXPECT_NE(request.find(cookie), std::string::npos);
    EXPECT_EQ(request.find(other_cookie), std::string::npos);
}

}  // namespace
