/*
 * Decides whether a datagram gets served, from what the system reports about the socket that sent
 * it. judge tries the short list of recently refused sources, then asks lookups_; a socket of the
 * user's own goes on to judge_ours, which applies the rules and, during a hold, asks whether the
 * socket was seen before. A refusal is reported and then usually starts or extends a hold, so one
 * datagram affects how later ones are judged. Sightings count only across epochs, which
 * queue_emptied advances. Other threads read just check_state_, under its lock, and the atomic
 * hold_end_ticks_; everything else is unlocked and belongs to the listener thread.
 */
#include "listener/sender_gate.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/protocol.h"

namespace {

// Serves two spans: how long new sockets are held back, and how long a refused source is answered
// from refused_ without a lookup.
constexpr auto HOLD = std::chrono::seconds(1);
// At most one line on other users' datagrams this often (five a second);
// the ones between are counted.
constexpr auto REPORT_EVERY = std::chrono::milliseconds(200);
// At most one reply and one line this often to the user's own sockets that
// break a rule.
constexpr auto TELL_EVERY = std::chrono::seconds(1);
constexpr unsigned char VERSION_CODE = 2;
// The system's range of ports is read again at least this often.
constexpr auto PORTS_READ_EVERY = std::chrono::seconds(1);

// The IPv4 address (network order) and the port of a socket address
// (sin_port and sin_addr are in network order at bytes 2 and 4).
std::uint32_t address_of(const PeerAddress& from) {
    std::uint32_t address;
    std::memcpy(&address, from.bytes + 4, sizeof address);
    return address;
}

// Bytes 0x27 0x0F give 0x27 * 256 + 0x0F = 9999.
int port_of(const PeerAddress& from) { return (from.bytes[2] << 8) | from.bytes[3]; }

// "a.b.c.d:port".
void format_address(const PeerAddress& from, char (&text)[24]) {
    const unsigned char* b = from.bytes;
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", b[4], b[5], b[6], b[7], port_of(from));
}

void other_user_why(long id, char (&why)[64]) {
    std::snprintf(why, sizeof why, "socket of %s %ld", SENDER_ID_KIND, id);
}

// The rule that a socket of the user's breaks, beside its port, in words,
// or null.
const char* broken_rule(const SenderLookup& found) {
    // Connecting fixes the receive address too: told first.
    if (found.connected == Known::yes)
        return "a connected socket of yours, whose port another user can share on another "
               "loopback address";
    if (found.bound_to_address == Known::yes)
        return "a socket of yours bound to one address, which another user can share on "
               "another loopback address";
    return nullptr;
}

}  // namespace

std::string SenderGate::check_state() const {
    std::lock_guard<std::mutex> guard(state_lock_);
    return check_state_;
}

// Works from the atomic copy of the hold's end, since hold_end_ itself belongs to the listener
// thread. A past end gives a negative difference, returned as 0.
double SenderGate::quarantine_left() const {
    Clock::duration left = Clock::duration(hold_end_ticks_.load()) - Clock::now().time_since_epoch();
    return left.count() > 0 ? std::chrono::duration<double>(left).count() : 0;
}

void SenderGate::set_check_state(const std::string& state) {
    std::lock_guard<std::mutex> guard(state_lock_);
    check_state_ = state;
}

// When the check is not wanted or lookups_ cannot work, on_ stays false and judge serves every
// datagram.
void SenderGate::open(tessel_socket listener, int port, bool wanted) {
    port_ = port;
    if (!wanted) {
        set_check_state("off: option tessel.checksender is FALSE");
        return;
    }
    const char* why_not = lookups_.open(listener, port);
    on_ = why_not[0] == '\0';
    set_check_state(on_ ? "on" : std::string("off: ") + why_not);
    if (!on_)
        // How tessel runs on this system, not a fault of the set-up.
        tessel_attach_note(AttachNote::message,
            "tessel: datagrams are served without checking their sender: %s "
            "(option tessel.checksender).\n", why_not);
}

void SenderGate::close() {
    if (on_) lookups_.close();
    on_ = false;
    set_check_state("");
}

SenderVerdict SenderGate::judge(const PeerAddress& from, unsigned char code,
                                Clock::time_point now) {
    if (!on_) return SenderVerdict::serve;
    char why[64];
    for (const Refused& source : refused_) {
        // An unused slot has the clock's epoch as its end, so the time test skips it too.
        if (source.port != port_of(from) || source.address != address_of(from) || now >= source.until)
            continue;
        other_user_why(source.id, why);
        report_refusal(from, why, now);
        hold_new_sockets(code, now);
        return SenderVerdict::drop;
    }
    SenderLookup found = lookups_.lookup(from, port_);
    if (found.owner == SenderOwner::ours) return judge_ours(from, found, code, now);
    if (found.owner == SenderOwner::other_user) {
        other_user_why(found.id, why);
        remember_refused(from, found.id, now);
    } else if (found.owner == SenderOwner::no_socket) {
        // Unlike another user's socket, this source is not remembered: its next datagram is looked
        // up afresh.
        std::snprintf(why, sizeof why, "no socket");
    } else {
        std::snprintf(why, sizeof why, "lookup error %ld", found.id);
    }
    report_refusal(from, why, now);
    hold_new_sockets(code, now);
    return SenderVerdict::drop;
}

void SenderGate::refuse(const PeerAddress& from, const char* why, Clock::time_point now) {
    report_refusal(from, why, now);
    // Not code 2: no plug-in looks for its R with a key that is not its own.
    hold_new_sockets(0, now);
}

SenderVerdict SenderGate::judge_ours(const PeerAddress& from, const SenderLookup& found,
                                     unsigned char code, Clock::time_point now) {
    int port = port_of(from);
    // Another listener's address, forged: an answer would be heard there.
    if (tessel_is_listener_port(port)) {
        report_refusal(from, "a port of tessel's listeners, never answered", now);
        hold_new_sockets(code, now);
        return SenderVerdict::drop;
    }
    const char* rule = broken_rule(found);
    char fixed_port[160];
    if (rule == nullptr && outside_ephemeral_ports(port, now)) {
        std::snprintf(fixed_port, sizeof fixed_port,
                      "a socket of yours on the fixed port %d, outside the ports that the "
                      "system hands out (%d-%d), which another user can share",
                      port, low_port_, high_port_);
        rule = fixed_port;
    }
    if (rule != nullptr)
        return tell_breaker(from, rule, now) ? SenderVerdict::told : SenderVerdict::drop;
    // seen_before must run first, as it also records the socket: one first met outside a hold is
    // then known when a hold begins.
    if (seen_before(found, port) || now >= hold_end_) return SenderVerdict::serve;
    return SenderVerdict::quarantined;
}

// Only a port inside a range read less than a second ago is settled without reading again. With
// 32768-60999 just read, 40000 returns at once, while 9000 forces a new read in case the range has
// changed. When the range cannot be read, the answer is false and the rule is not applied.
bool SenderGate::outside_ephemeral_ports(int port, Clock::time_point now) {
    auto inside = [this, port] { return port >= low_port_ && port <= high_port_; };
    if (known_ports_ && now - ports_read_ < PORTS_READ_EVERY && inside()) return false;
    known_ports_ = lookups_.ephemeral_ports(low_port_, high_port_);
    ports_read_ = now;
    return known_ports_ && !inside();
}

bool SenderGate::seen_before(const SenderLookup& found, int port) {
    // Without an identity, sockets cannot be told apart, so this one is neither recorded nor
    // counted as seen; 0 also marks a free slot.
    if (found.identity == 0) return false;
    Seen* oldest = &seen_[0];
    for (Seen& socket : seen_) {
        if (socket.identity == found.identity && socket.port == port) {
            socket.last_epoch = epoch_;
            // A first sighting in the current epoch is not enough. A socket first recorded in
            // epoch 5 gives false until the queue has been found empty, then true in epoch 6.
            return socket.first_epoch < epoch_;
        }
        // Tracks the slot unused for the most epochs, to be overwritten if no match turns up; free
        // slots, at epoch 0, go first.
        if (socket.last_epoch < oldest->last_epoch) oldest = &socket;
    }
    *oldest = Seen{found.identity, port, epoch_, epoch_};
    return false;
}

// Overwrites the entry that ends soonest, so free and expired slots go before live ones.
void SenderGate::remember_refused(const PeerAddress& from, long id, Clock::time_point now) {
    Refused* slot = &refused_[0];
    for (Refused& source : refused_)
        if (source.until < slot->until) slot = &source;
    *slot = Refused{address_of(from), port_of(from), id, now + HOLD};
}

void SenderGate::hold_new_sockets(unsigned char code, Clock::time_point now) {
    // Other users' plug-ins look for their own R with code 2 on every port.
    if (!on_ || code == VERSION_CODE) return;
    if (now >= hold_end_)
        tessel_print_error("tessel: another user may be sending to tessel: for one second, "
                           "datagrams from sockets not seen before are refused.\n");
    // Each further refusal moves the end: refusals at 0.0 s and 0.6 s hold until 1.6 s, with a
    // single console line.
    hold_end_ = now + HOLD;
    hold_end_ticks_ = hold_end_.time_since_epoch().count();
}

void SenderGate::report_refusal(const PeerAddress& from, const char* why, Clock::time_point now) {
    // The second test lets the first report through even when the clock itself has only just
    // started. After a line at 0 ms, refusals at 50 and 120 ms are counted, and one at 210 ms
    // prints with "2 more".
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

// The result also decides the reply: false makes judge_ours drop the datagram silently. The limit
// is shared by all rule-breaking sockets, not kept per socket.
bool SenderGate::tell_breaker(const PeerAddress& from, const char* rule, Clock::time_point now) {
    if (now - last_told_ < TELL_EVERY && last_told_ != Clock::time_point{}) return false;
    last_told_ = now;
    char address[24];
    format_address(from, address);
    tessel_print_error("tessel: refused a datagram from %s (%s): send from an unbound, "
                       "unconnected socket and keep it open until the reply, or set "
                       "options(tessel.checksender = FALSE) before attaching tessel.\n",
                       address, rule);
    return true;
}
