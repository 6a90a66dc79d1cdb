// What each Vim server is owed and what is in flight to it, from Start to
// Stop. What a server should be told stays owed until it is delivered; at
// most one notification (one or more requests sent together) is in flight
// to a server, and what changes meanwhile is owed and goes in the next one.
// Main thread only.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/transport_api.h"
#include "notify/tidings.h"

// A failure of a notification as the user was told of it.
struct NotifyFailure {
    std::string message;  // what failed, in words
    std::string advice;   // what to do
};

// The traces of a request, from verbosity 3 on: where it is sent; that no
// server is named, so that it is not; and what it came to (from verbosity
// 4 on).
void tessel_trace_sent(const std::string& expression, const std::string& server_name);
void tessel_trace_unnamed(const std::string& expression);
void tessel_trace_result(const std::string& text);

class ServerSlots {
public:
    using Clock = std::chrono::steady_clock;
    // The transport that reaches a server.
    using Route = std::function<Transport&(const std::string& server_name)>;

    // `vim_wait_ms`: how long a notification in flight waits for its
    // answer before it counts as delivered (tessel.vimwait); for window
    // messages, the wait within the send.
    ServerSlots(Route route, int vim_wait_ms);

    // Owes `server_name` what `tidings` tells, merged with what it is owed.
    void owe(const std::string& server_name, const Tidings& tidings);
    // Owes `server_name` the request to evaluate `expression`, after what
    // it is owed already; false when no server is named.
    bool queue(const std::string& server_name, const std::string& expression);
    // Reads the answers that came, and tells each server whose slot is free
    // what it is owed: the editor's server first, then the Object
    // Browser's. True while something is left for later: an answer awaited,
    // or something owed that could not go.
    bool flush();

    // The last failure told, or an empty one (cleared when the Object
    // Browser is opened again).
    const NotifyFailure& last_failure() const { return last_failure_; }

private:
    // A request in flight, and what it told.
    struct Sent {
        std::string expression;
        Tidings told;
        std::unique_ptr<PendingAnswer> pending;
    };
    struct Slot {
        Tidings owed;
        std::deque<std::string> queued;  // requests of their own, in order
        std::deque<Sent> open;           // sent, their answers not read
        Clock::time_point sent_at;
        Clock::time_point retry_at;      // the server is sent nothing before
        bool said_busy = false;          // since it last took something
        bool said_failure = false;       // since it last answered well
    };
    // One request of a notification: the expression and what it tells.
    struct Request {
        std::string expression;
        Tidings told;
    };
    // What sending a request came to: delivered (in flight, or answered
    // within the send), held back by a busy server, or failed.
    enum class Sending { delivered, held, failed };

    void flush_slot(const std::string& server_name, Slot& slot, Clock::time_point now);
    void collect(const std::string& server_name, Slot& slot, Clock::time_point now);
    Sending send(const std::string& server_name, Slot& slot, const Request& request,
                 Clock::time_point now);
    void settle(const std::string& server_name, Slot& slot, const std::string& expression,
                const Outcome& outcome);
    void fail(Slot& slot, const NotifyFailure& failure, bool tells_detaching);
    bool owes(const std::string& server_name, Slot& slot) const;
    void note_reattachment();

    Route route_;
    int vim_wait_ms_;
    std::map<std::string, Slot> slots_;
    NotifyFailure last_failure_;
    bool browser_was_open_ = false;
};
