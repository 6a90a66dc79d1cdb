#include "listener/listener.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/link_state.h"
#include "jobs/main_thread_jobs.h"
#include "listener/commands.h"
#include "listener/sender_gate.h"
#include "platform/handoff_api.h"
#include "platform/socket_api.h"
#include "platform/thread_api.h"

namespace {

// While a job runs in R the listener goes on receiving, and what arrives
// waits behind the job's datagram and is served in order once the job is
// done: each reply comes in the order its datagram came, none before the
// job's. This many datagrams are held, the job's one included. Once they
// are, the listener stops receiving until the job ends, and what comes
// meanwhile waits in the socket's own buffer: nothing is dropped or refused
// for the job's sake.
constexpr std::size_t BACKLOG_SLOTS = 32;

}  // namespace

struct Listener::Received {
    char text[TESSEL_DATAGRAM_SIZE + 1];  // + the text's terminator
    long length;
    PeerAddress sender;
};

// The datagrams received and not yet answered, oldest first: the front is
// the one being served. Its storage is made once per listener and goes with
// it, queued datagrams included, when Stop ends the listener.
struct Listener::Backlog {
    Backlog() : slots_(BACKLOG_SLOTS) {}
    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == slots_.size(); }
    std::size_t size() const { return count_; }
    Received& front() { return slots_[first_]; }
    // Where the next datagram is received; push() keeps it.
    Received& next_free() { return slots_[(first_ + count_) % slots_.size()]; }
    void push() { ++count_; }
    // An emptied backlog starts again at its first slot, so that one datagram
    // at a time keeps using the same memory.
    void pop() {
        first_ = --count_ == 0 ? 0 : (first_ + 1) % slots_.size();
    }

private:
    std::vector<Received> slots_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

namespace {

void report_bind_outcome(int attempts_failed, int last_error, int port) {
    if (attempts_failed == 0 || link_state.settings.verbosity <= 0) return;
    if (attempts_failed == 1)
        tessel_print_error("tessel: bind failed once with error %d.\n",
                           last_error);
    else
        tessel_print_error(
            "tessel: bind failed %d times and the last error was %d.\n",
            attempts_failed, last_error);
    tessel_print_error("tessel: finally, bind to port %d was successful.\n",
                       port);
}

// Binds `sfd` to the first free port. Returns the port, or 0 when the
// thread must end; `gave_up` tells when every port was taken.
int bind_first_free_port(bool& gave_up) {
    int last_error = 0;
    for (int attempt = 0; attempt < TESSEL_PORT_ATTEMPTS; ++attempt) {
        int port = TESSEL_FIRST_PORT + attempt;
        sfd = socket_open_udp();
        if (sfd == TESSEL_NO_SOCKET) {
            tessel_attach_note(AttachNote::warning,
                               "Error: socket failed with error %d [tessel]\n",
                               socket_last_error());
            return 0;
        }
        int error = socket_bind_loopback(sfd, port);
        if (error == 0) {
            report_bind_outcome(attempt, last_error, port);
            return port;
        }
        last_error = error;
        if (link_state.settings.verbosity > 1)
            tessel_print_error("tessel: Could not bind to port %d [error  %d].\n",
                               port, error);
        // A failed attempt's socket is not used again.
        socket_close(sfd);
        sfd = TESSEL_NO_SOCKET;
    }
    if (link_state.settings.verbosity > 0)
        tessel_print_error(
            "tessel: bind failed %d times and the last error was %d.\n",
            TESSEL_PORT_ATTEMPTS, last_error);
    tessel_attach_note(AttachNote::warning, "Error: Could not bind. [tessel]\n");
    gave_up = true;
    return 0;
}

void trace_received(const char* text) {
    if (link_state.settings.verbosity <= 1) return;
    signed char code = static_cast<signed char>(text[0]);
    tessel_print_error("Tessel Received: [%d] %s\n", code, code < TRACE_CODE_BELOW ? text + 1 : text);
}

void report_receive_failure(int error) {
    tessel_print_error("tessel: recvfrom failed with error %d\n", error);
}

// What the address rules say of a datagram that carried no key: the sender
// is checked as it arrives, before anything waits for R, while the socket
// that sent it still exists.
SenderVerdict judge_sender(SenderGate& gate, const Listener::Received& datagram) {
    unsigned char code = datagram.length > 0 ? static_cast<unsigned char>(datagram.text[0]) : 0;
    return gate.judge(datagram.sender, code, SenderGate::Clock::now());
}

// The reply owed to a sender that is not served, null when none is.
const char* refusal_reply(SenderVerdict verdict) {
    switch (verdict) {
    case SenderVerdict::quarantined:
        return REPLY_QUARANTINE;
    case SenderVerdict::told:
        return REPLY_SENDER_RULES;
    case SenderVerdict::serve:
    case SenderVerdict::drop:
        break;
    }
    return nullptr;
}

// Removes the key's framing from a datagram that carried the right key. One
// that was longer than the receive buffer stays too long.
void unframe(Listener::Received& datagram) {
    long kept = std::min<long>(datagram.length, TESSEL_DATAGRAM_SIZE);
    long inner = kept - static_cast<long>(TESSEL_KEY_HEADER_SIZE);
    std::memmove(datagram.text, datagram.text + TESSEL_KEY_HEADER_SIZE, static_cast<std::size_t>(inner));
    std::memset(datagram.text + inner, 0, TESSEL_KEY_HEADER_SIZE);
    if (datagram.length <= TESSEL_DATAGRAM_SIZE) datagram.length = inner;
}

// What the session key says of a datagram: served (it carried the right
// key), refused (a wrong key, one cut short, or none where the key is
// required), or left to the address rules (it carried none).
enum class KeyVerdict { serve, refuse, address_rules };

KeyVerdict key_verdict(KeyCheck key, bool key_required) {
    switch (key) {
    case KeyCheck::right:
        return KeyVerdict::serve;
    case KeyCheck::wrong:
    case KeyCheck::cut_short:
        return KeyVerdict::refuse;
    case KeyCheck::unkeyed:
        break;
    }
    return key_required ? KeyVerdict::refuse : KeyVerdict::address_rules;
}

}  // namespace

// Refuses a datagram that the key check refused, as another user's would
// be when its key is wrong or cut short; without the key it is only
// reported.
void Listener::refuse_key(KeyCheck key, const PeerAddress& from) {
    SenderGate::Clock::time_point now = SenderGate::Clock::now();
    if (key == KeyCheck::unkeyed)
        gate_.report(from, "no key, which option tessel.requirekey asks for", now);
    else
        gate_.refuse(from, key == KeyCheck::wrong ? "a wrong key" : "a key cut short", now);
}

// Waits for the next datagram: false when none came (woken, the time is up,
// or the wait failed, which the receive that follows in the loop reports).
// While a job is pending the wait ends at `wait_ms` (-1: when the job ends);
// while a count of repeated console lines is due, when it is due.
// Otherwise the receive itself waits, and Stop's shutdown ends it.
bool Listener::wait_for_datagram(bool job_pending, int wait_ms) {
    int due_ms = tessel_console_count_due_ms();
    if (!job_pending && due_ms < 0) return true;
    int limit = job_pending ? wait_ms : -1;
    bool for_console = due_ms >= 0 && (limit < 0 || due_ms < limit);
    if (for_console) limit = due_ms;
    SocketWait outcome = socket_wait(sfd, waker_, limit);
    // The count is printed by the main thread.
    if (outcome == SocketWait::timeout && for_console) handoff_wake();
    return outcome == SocketWait::datagram || outcome == SocketWait::failure;
}

// Receives the next datagram behind the backlog (see wait_for_datagram).
// False when the receive loop must end.
bool Listener::receive_next(Backlog& backlog, bool job_pending, int wait_ms) {
    Received& datagram = backlog.next_free();
    std::memset(datagram.text, 0, sizeof datagram.text);
    // While the gate holds new sockets back it learns when the queue was
    // empty: whatever comes then came after every lookup made so far.
    bool look_first = gate_.holding(SenderGate::Clock::now());
    datagram.length = look_first ? socket_receive_waiting(sfd, datagram.text, TESSEL_DATAGRAM_SIZE,
                                                          &datagram.sender)
                                 : SOCKET_NONE_WAITING;
    if (datagram.length == SOCKET_NONE_WAITING) {
        if (look_first) gate_.queue_emptied();
        if (!wait_for_datagram(job_pending, wait_ms)) return true;
        datagram.length = socket_receive(sfd, datagram.text, TESSEL_DATAGRAM_SIZE,
                                         &datagram.sender);
    }
    if (stopping_) return true;  // the loop reports it
    if (datagram.length < 0) {
        report_receive_failure(socket_last_error());
        return false;
    }
    // No socket but the listener's own sends from its address: whatever
    // claims to come from there is forged, and a reply to it would be heard
    // again.
    if (socket_peer_is_local_port(&datagram.sender, port_)) return true;
    // Bound to 127.0.0.1, so only local senders reach it; anything else
    // gets no answer.
    if (!socket_peer_is_loopback(&datagram.sender)) return true;
    KeyCheck key = tessel_key_check(key_, datagram.text, datagram.length);
    KeyVerdict verdict = key_verdict(key, key_required_);
    if (verdict == KeyVerdict::refuse) {
        refuse_key(key, datagram.sender);
        return true;
    }
    if (verdict == KeyVerdict::serve) unframe(datagram);
    SenderVerdict sender = verdict == KeyVerdict::serve ? SenderVerdict::serve : judge_sender(gate_, datagram);
    if (sender == SenderVerdict::serve)
        backlog.push();
    else if (const char* refusal = refusal_reply(sender))
        tessel_send_reply(refusal, datagram.sender);
    return true;
}

// Answers one datagram, or hands its command to R's main thread (true),
// whose job is answered at its end.
bool Listener::serve_one(const Received& datagram) {
    char reply[TESSEL_DATAGRAM_SIZE] = {};
    std::strcpy(reply, REPLY_UNKNOWN);
    trace_received(datagram.text);
    std::optional<Job> job;
    if (datagram.length > TESSEL_DATAGRAM_SIZE) {
        tessel_reply(reply, REPLY_TOO_LONG);
    } else {
        std::optional<std::string> instance = instance_id();
        job = tessel_dispatch(datagram.text, reply, datagram.sender,
                              instance ? instance->c_str() : nullptr);
    }
    if (job) {
        jobs_->hand_over(std::move(*job));
        return true;
    }
    tessel_send_reply(reply, datagram.sender);
    return false;
}

// Serves the backlog in order up to the first datagram handed to R.
// Returns whether one was.
bool Listener::serve_backlog(Backlog& backlog) {
    while (!backlog.empty()) {
        if (serve_one(backlog.front())) return true;
        backlog.pop();
    }
    return false;
}

// Takes back the job that has ended, whose datagram is then done with. R's
// main thread has answered a job it ran; a withdrawn one is answered "R is
// busy." here, since R never ran it.
void Listener::take_back_ended_job(Backlog& backlog) {
    EndedJob ended = jobs_->take_ended();
    if (!ended.ran) tessel_send_reply(REPLY_BUSY, ended.job.sender);
    backlog.pop();
}

// Receives the next datagram while a job is pending, or once the backlog is
// full waits up to `wait_ms` for the job instead.
bool Listener::receive_beside_job(Backlog& backlog, int wait_ms) {
    if (!backlog.full()) return receive_next(backlog, true, wait_ms);
    jobs_->await(wait_ms);
    return true;
}

// The receive loop, until Stop or a failed receive. While a job is pending
// the loop looks at how it stands and acts on it before it receives again.
bool Listener::serve_until_stopped(Backlog& backlog, bool& job_pending) {
    while (!stopping_) {
        if (!job_pending) job_pending = serve_backlog(backlog);
        if (!job_pending) {
            if (!receive_next(backlog, false, -1)) return false;
            continue;
        }
        // The main thread signals the job's end only when datagrams wait
        // behind it; the waits below end at that signal. The signal holds
        // the waker's handle, which the main thread closes at Stop.
        if (backlog.size() > 1)
            jobs_->signal_end([waker = waker_] { socket_waker_signal(waker); });
        else
            jobs_->signal_end(nullptr);
        JobLook job = jobs_->look();
        if (jobs_->act_on(job)) continue;
        if (job.progress == JobProgress::ended) {
            take_back_ended_job(backlog);
            job_pending = false;
        } else if (!receive_beside_job(backlog, job.look_again_ms)) {
            return false;
        }
    }
    return true;
}

void Listener::serve() {
    Backlog backlog;
    bool job_pending = false;
    if (serve_until_stopped(backlog, job_pending))
        report_receive_failure(socket_shutdown_error());
    gate_.close();
    // A job that R has not started is withdrawn unanswered; one that runs is
    // let end first. Either is then taken back.
    if (!job_pending) return;
    jobs_->withdraw_waiting();
    jobs_->await(-1);
    jobs_->take_ended();
}

void tessel_send_reply(const char* reply, const PeerAddress& to) {
    if (sfd == TESSEL_NO_SOCKET) return;
    std::size_t length = std::strlen(reply);
    long sent = socket_send_to(sfd, reply, length, &to);
    if (sent != static_cast<long>(length))
        tessel_print_error("Error sending response. [tessel]\n");
    if (link_state.settings.verbosity > 1) tessel_print_error("Tessel Sent: %s\n", reply);
}

void Listener::port_search_ended(bool gave_up) {
    std::lock_guard<std::mutex> guard(search_.lock);
    search_.done = true;
    search_.gave_up = gave_up;
    search_.ended.notify_all();
}

void Listener::run() {
    int error = socket_startup();
    if (error != 0) {
        tessel_attach_note(AttachNote::warning, "WSAStartup failed with error %d\n", error);
        port_search_ended(false);
        return;
    }
    bool gave_up = false;
    int port = bind_first_free_port(gave_up);
    if (port != 0 && link_state.settings.verbosity > 1)
        tessel_print_error("tessel port: %d\n", port);
    port_ = port;
    // Before Start returns, so that its console line comes with the attach.
    if (port != 0) gate_.open(sfd, port, check_sender_);
    port_search_ended(gave_up);
    if (port != 0) serve();
}

ListenerStart Listener::start(const SessionKey& key, bool required, bool checked,
                             std::shared_ptr<MainThreadJobs> jobs) {
    read_instance_id();
    key_ = key;
    jobs_ = std::move(jobs);
    key_required_ = required;
    check_sender_ = checked;
    sfd = TESSEL_NO_SOCKET;
    if (!socket_waker_open(waker_)) return {};
    ListenerStart started;
    thread_ = thread_start([](void* self) { static_cast<Listener*>(self)->run(); }, this);
    started.thread = thread_;
    if (thread_ == 0) {
        socket_waker_close(waker_);
        return started;
    }
    std::unique_lock<std::mutex> guard(search_.lock);
    search_.ended.wait(guard, [this] { return search_.done; });
    started.port = port_;
    started.gave_up_binding = search_.gave_up;
    return started;
}

void Listener::read_instance_id() {
    const char* now = std::getenv("VIMINSTANCEID");
    std::lock_guard<std::mutex> guard(instance_lock_);
    if (now == nullptr)
        instance_id_.reset();
    else if (instance_id_ != now)
        instance_id_ = now;
}

std::optional<std::string> Listener::instance_id() const {
    std::lock_guard<std::mutex> guard(instance_lock_);
    return instance_id_;
}

void Listener::stop() {
    if (thread_ == 0) return;
    stopping_ = true;
    socket_waker_signal(waker_);
    if (sfd != TESSEL_NO_SOCKET) socket_wake(sfd);
    thread_join(thread_);
    thread_ = 0;
    socket_waker_close(waker_);
    socket_close(sfd);
    sfd = TESSEL_NO_SOCKET;
    socket_cleanup();
}
