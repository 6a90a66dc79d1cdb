// A Neovim played by the test: a Unix socket in a private folder on POSIX, a
// named pipe on Windows, whose connections one thread serves, one after
// another, as the test's play says.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

#include "neovim/rpc_client.h"

// One connection as the played Neovim sees it. Every wait on it ends when
// the test ends.
class Peer {
public:
    // `end`: the connection's socket or pipe handle.
    Peer(std::intptr_t end, const std::atomic<bool>& stop) : end_(end), stop_(stop) {}
    // The next request's msgid and expression (nvim_eval's one argument);
    // false when the client closed or sent something else.
    bool request(std::uint32_t& msgid, std::string& expression);
    // Sends all of `bytes`, waiting while the client reads nothing; false
    // when the client is gone.
    bool send(const std::string& bytes);
    bool stopping() const { return stop_; }
    // Stays until the client closes (reading what it sends) or the test ends.
    void linger();
    void close_now();

private:
    // Appends what the client sent, waiting until something comes; false
    // when the client closed or the test ends.
    bool receive();

    std::intptr_t end_;
    const std::atomic<bool>& stop_;
    std::string arrived_;
};

class PlayedNeovim {
public:
    using Play = std::function<void(Peer&)>;
    // `listening` false: the address is there but takes no connection: a
    // killed Neovim's leftover socket on POSIX, a pipe whose one instance
    // another client holds on Windows.
    explicit PlayedNeovim(Play play, bool listening = true);
    ~PlayedNeovim();
    PlayedNeovim(const PlayedNeovim&) = delete;
    PlayedNeovim& operator=(const PlayedNeovim&) = delete;

    std::string path;
    int connections() const { return connections_; }

private:
    void serve();

    Play play_;
    std::string directory_;          // the socket's folder (POSIX)
    std::intptr_t listener_ = -1;    // the socket, or the pipe instance not yet taken
    std::intptr_t holder_ = -1;      // the other client's end that holds the pipe (Windows)
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// What a Neovim sends: [1, msgid, nil, result], [1, msgid, [0, message],
// nil] and [2, "nvim_error_event", [0, message]].
std::string response(std::uint32_t msgid, const std::string& result);
std::string error_response(std::uint32_t msgid, const std::string& message);
std::string error_event(const std::string& message);
std::string bytes_of(std::initializer_list<int> list);

// Plays that the suites share: answering every request with its msgid and
// expression, and sending `bytes` once a request has come, then staying
// until the test ends.
void echo(Peer& peer);
PlayedNeovim::Play answering(std::function<std::string(std::uint32_t)> bytes);

// The limits every call is tried with, and what a call may take beyond its
// limit on a loaded machine.
inline const int limits_ms[] = {0, 50, 100};
constexpr int margin_ms = 50;

struct Timed {
    Outcome outcome;
    long long ms;
};

Timed evaluate(neovim::RpcClient& client, const std::string& address,
               const std::string& expression, int limit_ms);
