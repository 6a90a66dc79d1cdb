// A Neovim played by the test: a Unix socket in a private folder whose
// connections one thread serves, one after another, as the test's play says.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// One connection as the played Neovim sees it. Every wait on it ends when
// the test ends.
class Peer {
public:
    Peer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}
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
    int fd_;
    const std::atomic<bool>& stop_;
    std::string arrived_;
};

class PlayedNeovim {
public:
    using Play = std::function<void(Peer&)>;
    // `listening` false: the socket is bound but takes no connection, as a
    // killed Neovim's leftover.
    explicit PlayedNeovim(Play play, bool listening = true);
    ~PlayedNeovim();
    PlayedNeovim(const PlayedNeovim&) = delete;
    PlayedNeovim& operator=(const PlayedNeovim&) = delete;

    std::string path;
    int connections() const { return connections_; }

private:
    void serve();

    Play play_;
    std::string directory_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// What a Neovim sends: [1, msgid, nil, result], [1, msgid, [0, message],
// nil] and [2, "nvim_error_event", [0, message]].
std::string response(std::uint32_t msgid, const std::string& result);
std::string error_response(std::uint32_t msgid, const std::string& message);
std::string error_event(const std::string& message);
