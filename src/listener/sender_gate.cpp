/*
 * Decides whether a datagram is served, dropped or held off by looking up who owns the socket it
 * came from. Opening resets the gate and starts the check, judging applies it to one datagram at a
 * time, and closing ends it. The gate works on its own members; the check's state and the
 * quarantine's end are also published here, under a mutex and as an atomic, for readers outside
 * it.
 */
#include "listener/sender_gate.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/console.h"
#include "listener/protocol.h"
#include "platform/sender_api.h"

namespace {

// Read only when a gate opens, so a change leaves a gate that is already open as it is.
std::atomic<bool> check_wanted{true};

// What tessel_check() reads of the listener's gate.
std::mutex state_lock;
std::string check_state;  // guarded by state_lock
std::atomic<SenderGate::Clock::rep> quarantine_end_ticks{0};

void set_check_state(const std::string& state) {
    std::lock_guard<std::mutex> guard(state_lock);
    check_state = state;
}

constexpr auto QUARANTINE = std::chrono::seconds(1);
// At most one refusal line this often (five a second); the ones between are
// counted.
constexpr auto REPORT_EVERY = std::chrono::milliseconds(200);
constexpr unsigned char VERSION_CODE = 2;

// "a.b.c.d:port" of an IPv4 socket address (sin_port and sin_addr are in
// network order at bytes 2 and 4).
void format_address(const PeerAddress& from, char (&text)[24]) {
    const unsigned char* b = from.bytes;
    // The port's high byte comes first: bytes 39 and 15 give 39 * 256 + 15 = 9999. The longest
    // text, 21 characters and the terminator, fits in 24.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[4], b[5], b[6], b[7],
                  (b[2] << 8) | b[3]);
}

}  // namespace

void tessel_sender_check_set_wanted(bool wanted) { check_wanted = wanted; }

std::string tessel_sender_check_state() {
    std::lock_guard<std::mutex> guard(state_lock);
    return check_state;
}

double tessel_sender_quarantine_left() {
    SenderGate::Clock::duration left =
        SenderGate::Clock::duration(quarantine_end_ticks.load()) -
        SenderGate::Clock::now().time_since_epoch();
    return left.count() > 0 ? std::chrono::duration<double>(left).count() : 0;
}

void SenderGate::open(tessel_socket listener, int port) {
    port_ = port;
    quarantine_end_ = {};
    last_report_ = {};
    unreported_ = 0;
    on_ = false;
    quarantine_end_ticks = 0;
    if (!check_wanted) {
        set_check_state("off: option tessel.checksender is FALSE");
        return;
    }
    // An empty string means the check is running; any other text is the reason it is not, and
    // judge then serves every datagram.
    const char* why_not = sender_check_open(listener, port);
    on_ = why_not[0] == '\0';
    set_check_state(on_ ? "on" : std::string("off: ") + why_not);
    if (!on_)
        tessel_print_error(
            "tessel: datagrams are served without checking their sender: %s "
            "(option tessel.checksender).\n", why_not);
}

void SenderGate::close() {
    // on_ is set only after a successful sender_check_open, so a second close does not end the
    // check twice.
    if (on_) sender_check_close();
    on_ = false;
    set_check_state("");
}

SenderVerdict SenderGate::judge(const PeerAddress& from, unsigned char code,
                                Clock::time_point now) {
    if (!on_) return SenderVerdict::serve;
    SenderLookup owner = sender_lookup(from, port_);
    // Our own datagrams never start or extend a quarantine. Every other result, a failed lookup
    // included, is refused below.
    if (owner.owner == SenderOwner::ours)
        return now < quarantine_end_ ? SenderVerdict::quarantined : SenderVerdict::serve;
    char why[64];
    if (owner.owner == SenderOwner::other_user)
        std::snprintf(why, sizeof why, "socket of %s %ld", SENDER_ID_KIND, owner.id);
    else if (owner.owner == SenderOwner::no_socket)
        std::snprintf(why, sizeof why, "no socket");
    else
        std::snprintf(why, sizeof why, "lookup error %ld", owner.id);
    report_refusal(from, why, now);
    // Other users' plug-ins look for their own R with code 2 on every port.
    if (code == VERSION_CODE) return SenderVerdict::drop;
    // Tested before the end is moved, so one quarantine is announced once however often it is
    // extended: refusals at 0 and 0.6 seconds print one notice and last until 1.6.
    if (now >= quarantine_end_)
        tessel_print_error("tessel: another user may be sending to tessel: every datagram "
                           "is refused for one second.\n");
    quarantine_end_ = now + QUARANTINE;
    quarantine_end_ticks = quarantine_end_.time_since_epoch().count();
    return SenderVerdict::drop;
}

void SenderGate::report_refusal(const PeerAddress& from, const char* why,
                                Clock::time_point now) {
    // A zero last_report_ means nothing was printed since opening, so the first refusal always
    // gets its line. With refusals at 0, 50, 120 and 210 ms, the first is printed, two are
    // counted, and the fourth reports 2 more.
    if (now - last_report_ < REPORT_EVERY && last_report_ != Clock::time_point{}) {
        ++unreported_;
        return;
    }
    char address[24];
    format_address(from, address);
    if (unreported_ > 0)
        tessel_print_error("tessel: refused a datagram from %s (%s); %ld more "
                           "refused since the last line.\n", address, why, unreported_);
    else
        tessel_print_error("tessel: refused a datagram from %s (%s).\n", address, why);
    last_report_ = now;
    unreported_ = 0;
}
