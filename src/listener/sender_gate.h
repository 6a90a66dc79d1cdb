// The sender check: a datagram is served only when it comes from a socket
// of the user that R runs as which no other user could have made send it:
// bound to every address (so that no other user can bind its port on any
// loopback address), not connected, on a port that the system hands out
// (not a fixed service's, which others may share with SO_REUSEADDR), and
// not a port of tessel's listeners. A socket of the user's that breaks one
// of these rules is told so (at most once a second); other users' datagrams
// get no reply.
//
// Another user who sends and closes at once, just as a new socket of the
// user's takes the port, passes the lookup. So after a refusal of another
// user's datagram (of any code but 2) a socket of the user's is served for
// one second only when it was seen already before its datagram came: one
// seen at an earlier lookup, whose port it has held since, with the queue
// found empty between. A socket not seen before gets REPLY_QUARANTINE
// instead. A source that another user's
// socket held is not looked up again for one second.
//
// Listener thread only, except the state readers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/sender_api.h"
#include "platform/socket_api.h"

enum class SenderVerdict {
    serve,
    drop,         // no reply
    quarantined,  // the user's own, held back: REPLY_QUARANTINE
    told,         // a socket of the user's that breaks a rule: REPLY_SENDER_RULES
};

class SenderGate {
public:
    using Clock = std::chrono::steady_clock;

    // The check, in words: "on", or "off: " and why; empty when it is not
    // open. Any thread.
    std::string check_state() const;
    // Seconds left in which new sockets are held back after another user's
    // datagram, 0 when none. Any thread.
    double quarantine_left() const;

    // Made for one listener, which opens it once. Prepares the check for the listener's socket when it is `wanted`
    // (option tessel.checksender); where it cannot work the check is off and
    // the console is told.
    void open(tessel_socket listener, int port, bool wanted);
    void close();
    // Whether new sockets are held back now: only then does the listener
    // look for an empty queue before it waits.
    bool holding(Clock::time_point now) const { return on_ && now < hold_end_; }
    // The listener found no datagram waiting: what it receives next came
    // after every lookup made so far.
    void queue_emptied() { ++epoch_; }
    // The verdict on a datagram just received (its first byte `code`).
    SenderVerdict judge(const PeerAddress& from, unsigned char code, Clock::time_point now);
    // A datagram refused for `why` before the address rules, as another
    // user's is: reported, and new sockets are held back.
    void refuse(const PeerAddress& from, const char* why, Clock::time_point now);
    // Only reported (at most five lines a second, the rest counted).
    void report(const PeerAddress& from, const char* why, Clock::time_point now) {
        report_refusal(from, why, now);
    }

private:
    // Sockets of the user's that lookups found, each with the epoch of its
    // first sighting: one seen in an earlier epoch held its port before the
    // datagram being judged came.
    struct Seen {
        std::uint64_t identity = 0;
        int port = 0;
        std::uint64_t first_epoch = 0;
        std::uint64_t last_epoch = 0;
    };
    // Sources that another user's socket held, not looked up again until then.
    struct Refused {
        std::uint32_t address = 0;
        int port = 0;
        long id = 0;  // the other user
        Clock::time_point until{};
    };
    static constexpr int SEEN_SLOTS = 64;
    static constexpr int REFUSED_SLOTS = 8;

    SenderVerdict judge_ours(const PeerAddress& from, const SenderLookup& found,
                             unsigned char code, Clock::time_point now);
    bool outside_ephemeral_ports(int port, Clock::time_point now);
    bool seen_before(const SenderLookup& found, int port);
    void remember_refused(const PeerAddress& from, long id, Clock::time_point now);
    void hold_new_sockets(unsigned char code, Clock::time_point now);
    void report_refusal(const PeerAddress& from, const char* why, Clock::time_point now);
    bool tell_breaker(const PeerAddress& from, const char* rule, Clock::time_point now);
    void set_check_state(const std::string& state);

    // What other threads read.
    mutable std::mutex state_lock_;
    std::string check_state_;  // guarded by state_lock_
    std::atomic<Clock::rep> hold_end_ticks_{0};

    SenderCheck lookups_;
    bool on_ = false;
    int port_ = 0;
    std::uint64_t epoch_ = 1;
    Seen seen_[SEEN_SLOTS];
    Refused refused_[REFUSED_SLOTS];
    Clock::time_point hold_end_{};
    Clock::time_point last_report_{};
    long unreported_ = 0;
    Clock::time_point last_told_{};
    // net.ipv4.ip_local_port_range as last read (known_ports_: read at all),
    // read again before a port outside it is refused and at least once a
    // second.
    bool known_ports_ = false;
    int low_port_ = 0;
    int high_port_ = 0;
    Clock::time_point ports_read_{};
};
