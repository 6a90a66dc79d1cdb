#include "listener/listener.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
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

std::atomic<bool> stopping{false};
// The bound port: datagrams from the listener's own address are dropped.
std::atomic<int> listening_port{0};
// How the main thread ends the listener's wait: at a job's end, at Stop.
// Made and closed by the main thread around the listener's life.
SocketWaker waker;
// The session key, whether it is required and whether the sender is
// checked, set before the thread starts.
SessionKey session_key;
std::atomic<bool> key_required{false};
std::atomic<bool> check_sender{true};

// While a job runs in R the listener goes on receiving, and what arrives
// waits behind the job's datagram and is served in order once the job is
// done: each reply comes when, and in the order, it would if the listener
// had waited for the job. This many datagrams are held, the job's one
// included. Once they are, the listener stops receiving until the job ends,
// and what comes meanwhile waits in the socket's own buffer, as all of it
// did when the listener waited for every job: nothing is dropped or refused
// here that was not before.
constexpr std::size_t BACKLOG_SLOTS = 32;

struct Received {
    char text[TESSEL_DATAGRAM_SIZE + 1];  // + the text's terminator
    long length;
    PeerAddress sender;
};

// The datagrams received and not yet answered, oldest first: the front is
// the one being served. Its storage is made once per listener and goes with
// it, queued datagrams included, when Stop ends the listener.
class Backlog {
public:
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

struct PortSearch {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool gave_up = false;
};

PortSearch& port_search() {
    static PortSearch* p = new PortSearch;
    return *p;
}

void port_search_ended(bool gave_up) {
    std::lock_guard<std::mutex> guard(port_search().lock);
    port_search().done = true;
    port_search().gave_up = gave_up;
    port_search().ended.notify_all();
}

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

// The main thread's signal that a job has ended while datagrams wait behind
// it.
void wake_listener() { socket_waker_signal(waker); }

// What the address rules say of a datagram that carried no key: the sender
// is checked as it arrives, before anything waits for R, while the socket
// that sent it still exists.
SenderVerdict judge_sender(SenderGate& gate, const Received& datagram) {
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
void unframe(Received& datagram) {
    long kept = std::min<long>(datagram.length, TESSEL_DATAGRAM_SIZE);
    long inner = kept - static_cast<long>(TESSEL_KEY_HEADER_SIZE);
    std::memmove(datagram.text, datagram.text + TESSEL_KEY_HEADER_SIZE, static_cast<std::size_t>(inner));
    std::memset(datagram.text + inner, 0, TESSEL_KEY_HEADER_SIZE);
    if (datagram.length <= TESSEL_DATAGRAM_SIZE) datagram.length = inner;
}

// What the session key says of a datagram: served (it carried the right key
// and is unframed), refused, or left to the address rules (it carried none).
enum class KeyVerdict { serve, refuse, address_rules };

// A datagram whose key is wrong or cut short is refused as another user's
// would be; with the key required, so is every datagram without it.
KeyVerdict judge_key(SenderGate& gate, Received& datagram) {
    KeyCheck key = tessel_key_check(session_key, datagram.text, datagram.length);
    SenderGate::Clock::time_point now = SenderGate::Clock::now();
    switch (key) {
    case KeyCheck::right:
        unframe(datagram);
        return KeyVerdict::serve;
    case KeyCheck::wrong:
    case KeyCheck::cut_short:
        gate.refuse(datagram.sender, key == KeyCheck::wrong ? "a wrong key" : "a key cut short", now);
        return KeyVerdict::refuse;
    case KeyCheck::unkeyed:
        break;
    }
    if (!key_required) return KeyVerdict::address_rules;
    gate.report(datagram.sender, "no key, which option tessel.requirekey asks for", now);
    return KeyVerdict::refuse;
}

// Waits for the next datagram: false when none came (woken, the time is up,
// or the wait failed, which the receive that follows in the loop reports).
// While a job is pending the wait ends at `wait_ms` (-1: when the job ends);
// while a count of repeated console lines is due, when it is due.
// Otherwise the receive itself waits, and Stop's shutdown ends it.
bool wait_for_datagram(bool job_pending, int wait_ms) {
    int due_ms = tessel_console_count_due_ms();
    if (!job_pending && due_ms < 0) return true;
    int limit = job_pending ? wait_ms : -1;
    bool for_console = due_ms >= 0 && (limit < 0 || due_ms < limit);
    if (for_console) limit = due_ms;
    SocketWait outcome = socket_wait(sfd, waker, limit);
    // The count is printed by the main thread.
    if (outcome == SocketWait::timeout && for_console) handoff_wake();
    return outcome == SocketWait::datagram || outcome == SocketWait::failure;
}

// Receives the next datagram behind the backlog (see wait_for_datagram).
// False when the receive loop must end.
bool receive_next(Backlog& backlog, SenderGate& gate, bool job_pending, int wait_ms) {
    Received& datagram = backlog.next_free();
    std::memset(datagram.text, 0, sizeof datagram.text);
    // While the gate holds new sockets back it learns when the queue was
    // empty: whatever comes then came after every lookup made so far.
    bool look_first = gate.holding(SenderGate::Clock::now());
    datagram.length = look_first ? socket_receive_waiting(sfd, datagram.text, TESSEL_DATAGRAM_SIZE,
                                                          &datagram.sender)
                                 : SOCKET_NONE_WAITING;
    if (datagram.length == SOCKET_NONE_WAITING) {
        if (look_first) gate.queue_emptied();
        if (!wait_for_datagram(job_pending, wait_ms)) return true;
        datagram.length = socket_receive(sfd, datagram.text, TESSEL_DATAGRAM_SIZE,
                                         &datagram.sender);
    }
    if (stopping) return true;  // the loop reports it
    if (datagram.length < 0) {
        report_receive_failure(socket_last_error());
        return false;
    }
    // No socket but the listener's own sends from its address: whatever
    // claims to come from there is forged, and a reply to it would be heard
    // again.
    if (socket_peer_is_local_port(&datagram.sender, listening_port)) return true;
    // Bound to 127.0.0.1, so only local senders reach it; anything else
    // gets no answer.
    if (!socket_peer_is_loopback(&datagram.sender)) return true;
    KeyVerdict key = judge_key(gate, datagram);
    if (key == KeyVerdict::refuse) return true;
    SenderVerdict sender = key == KeyVerdict::serve ? SenderVerdict::serve : judge_sender(gate, datagram);
    if (sender == SenderVerdict::serve)
        backlog.push();
    else if (const char* refusal = refusal_reply(sender))
        tessel_send_reply(refusal, datagram.sender);
    return true;
}

// Answers one datagram, or hands its command to R's main thread (true),
// whose job is answered at its end.
bool serve_one(const Received& datagram) {
    char reply[TESSEL_DATAGRAM_SIZE] = {};
    std::strcpy(reply, REPLY_UNKNOWN);
    trace_received(datagram.text);
    std::optional<Job> job;
    if (datagram.length > TESSEL_DATAGRAM_SIZE)
        tessel_reply(reply, REPLY_TOO_LONG);
    else
        job = tessel_dispatch(datagram.text, reply, datagram.sender);
    if (job) {
        tessel_jobs_hand_over(std::move(*job));
        return true;
    }
    tessel_send_reply(reply, datagram.sender);
    return false;
}

// Serves the backlog in order up to the first datagram handed to R.
// Returns whether one was.
bool serve_backlog(Backlog& backlog) {
    while (!backlog.empty()) {
        if (serve_one(backlog.front())) return true;
        backlog.pop();
    }
    return false;
}

// Takes back the job that has ended, whose datagram is then done with. R's
// main thread has answered a job it ran; a withdrawn one is answered "R is
// busy." here, since R never ran it.
void take_back_ended_job(Backlog& backlog) {
    EndedJob ended = tessel_jobs_take_ended();
    if (!ended.ran) tessel_send_reply(REPLY_BUSY, ended.job.sender);
    backlog.pop();
}

// Receives the next datagram while a job is pending, or once the backlog is
// full waits up to `wait_ms` for the job instead.
bool receive_beside_job(Backlog& backlog, SenderGate& gate, int wait_ms) {
    if (!backlog.full()) return receive_next(backlog, gate, true, wait_ms);
    tessel_jobs_await(wait_ms);
    return true;
}

// The receive loop, until Stop or a failed receive. While a job is pending
// the loop looks at how it stands and acts on it before it receives again.
bool serve_until_stopped(Backlog& backlog, SenderGate& gate, bool& job_pending) {
    while (!stopping) {
        if (!job_pending) job_pending = serve_backlog(backlog);
        if (!job_pending) {
            if (!receive_next(backlog, gate, false, -1)) return false;
            continue;
        }
        // The main thread signals the job's end only when datagrams wait
        // behind it; the waits below end at that signal.
        tessel_jobs_signal_end(backlog.size() > 1 ? wake_listener : nullptr);
        JobLook job = tessel_jobs_look();
        switch (job.progress) {
        case JobProgress::ended:
            take_back_ended_job(backlog);
            job_pending = false;
            break;
        case JobProgress::expired:
            tessel_jobs_withdraw_expired();
            break;
        case JobProgress::offer_due:
            tessel_jobs_offer_again();
            break;
        case JobProgress::waiting:
        case JobProgress::running:
            if (!receive_beside_job(backlog, gate, job.look_again_ms)) return false;
            break;
        }
    }
    return true;
}

void serve(SenderGate& gate) {
    Backlog backlog;
    bool job_pending = false;
    if (serve_until_stopped(backlog, gate, job_pending))
        report_receive_failure(socket_shutdown_error());
    gate.close();
    // A job that R has not started is withdrawn unanswered; one that runs is
    // let end first. Either is then taken back.
    if (!job_pending) return;
    tessel_jobs_withdraw_waiting();
    tessel_jobs_await(-1);
    tessel_jobs_take_ended();
}

}  // namespace

void tessel_send_reply(const char* reply, const PeerAddress& to) {
    if (sfd == TESSEL_NO_SOCKET) return;
    std::size_t length = std::strlen(reply);
    long sent = socket_send_to(sfd, reply, length, &to);
    if (sent != static_cast<long>(length))
        tessel_print_error("Error sending response. [tessel]\n");
    if (link_state.settings.verbosity > 1) tessel_print_error("Tessel Sent: %s\n", reply);
}

extern "C" void tessel_listener(void*) {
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
    listening_port = port;
    // Before Start returns, so that its console line comes with the attach.
    SenderGate gate;
    if (port != 0) gate.open(sfd, port, check_sender);
    port_search_ended(gave_up);
    if (port != 0) serve(gate);
}

ListenerStart tessel_listener_start(const SessionKey& key, bool required, bool checked) {
    stopping = false;
    session_key = key;
    key_required = required;
    check_sender = checked;
    sfd = TESSEL_NO_SOCKET;
    if (!socket_waker_open(waker)) return {};
    {
        std::lock_guard<std::mutex> guard(port_search().lock);
        port_search().done = false;
        port_search().gave_up = false;
    }
    ListenerStart started;
    started.thread = thread_start(tessel_listener);
    if (started.thread == 0) {
        socket_waker_close(waker);
        return started;
    }
    std::unique_lock<std::mutex> guard(port_search().lock);
    port_search().ended.wait(guard, [] { return port_search().done; });
    started.port = listening_port;
    started.gave_up_binding = port_search().gave_up;
    return started;
}

int tessel_listener_port() { return listening_port; }

bool tessel_listener_requires_key() { return key_required; }

void tessel_listener_stop(std::uintptr_t thread) {
    stopping = true;
    socket_waker_signal(waker);
    if (sfd != TESSEL_NO_SOCKET) socket_wake(sfd);
    thread_join(thread);
    socket_waker_close(waker);
}
