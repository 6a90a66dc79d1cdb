// The sender check: a datagram is served only when the socket that sent it
// belongs to the user that R runs as. Every refusal of a code other than 2
// starts a quarantine of one second in which every datagram is refused; the
// user's own get REPLY_QUARANTINE, others nothing. Listener thread only,
// except the setter.
#pragma once

#include <chrono>
#include <string>

#include "platform/socket_api.h"

// Whether the check is wanted (option tessel.checksender), for the next
// listener to start. Main thread, before Start.
void tessel_sender_check_set_wanted(bool wanted);

// The running listener's check, in words: "on", or "off: " and why; empty
// when no listener has opened it. Any thread.
std::string tessel_sender_check_state();
// Seconds left of the quarantine that another user's datagram started, 0
// when none holds. Any thread.
double tessel_sender_quarantine_left();

enum class SenderVerdict { serve, drop, quarantined };

class SenderGate {
public:
    using Clock = std::chrono::steady_clock;

    // Prepares the check for the listener's socket; where it cannot work
    // the check is off and the console is told.
    void open(tessel_socket listener, int port);
    void close();
    SenderVerdict judge(const PeerAddress& from, unsigned char code, Clock::time_point now);

private:
    void report_refusal(const PeerAddress& from, const char* why, Clock::time_point now);

    bool on_ = false;
    int port_ = 0;
    Clock::time_point quarantine_end_{};
    Clock::time_point last_report_{};
    long unreported_ = 0;
};
