// The listener thread: the UDP endpoint on 127.0.0.1, ports 9999 to 10100,
// and the receive loop that answers every datagram with one reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/main_thread_jobs.h"
#include "core/protocol.h"
#include "listener/sender_gate.h"
#include "listener/session_key.h"
#include "platform/socket_api.h"

// What starting the listener came to: the thread's handle (0 when it could
// not start), the port it bound (0 when none) and whether its port search
// gave up because every port was taken (the thread has ended then).
struct ListenerStart {
    std::uintptr_t thread = 0;
    int port = 0;
    bool gave_up_binding = false;
};

// The listener thread and what it keeps: its port, its session key and the
// sender gate. Start makes one, starts it once and Stop stops it; the thread
// is handed a pointer to it.
class Listener {
public:
    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Starts the thread and waits until its port search has ended (bound, or
    // given up). Datagrams that carry `key` are served without the address
    // rules; with `key_required` nothing else is. The sender gate checks
    // senders when `check_sender`. Commands for R go to `jobs`, which the
    // listener shares until it is destroyed.
    ListenerStart start(const SessionKey& key, bool key_required, bool check_sender,
                        std::shared_ptr<MainThreadJobs> jobs);
    // Main thread: reads VIMINSTANCEID as the environment holds it now, which
    // the version query names; at start and after every top-level command,
    // so that the listener thread never reads the environment while R may
    // change it.
    void read_instance_id();
    // Whether a thread was started and not yet stopped.
    bool started() const { return thread_ != 0; }
    // Wakes the listener, waits for it to end, releases the thread and closes
    // the socket.
    void stop();
    // The port bound, 0 when none.
    int port() const { return port_; }
    // Whether datagrams without the key are refused.
    bool requires_key() const { return key_required_; }
    // What other threads read of the sender check.
    const SenderGate& gate() const { return gate_; }

    // A datagram received, and those waiting to be answered (listener.cpp).
    struct Received;
    struct Backlog;

private:
    struct PortSearch {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        bool gave_up = false;
    };
    // The thread body, which start() hands a pointer to this listener.
    void run();
    std::optional<std::string> instance_id() const;
    void port_search_ended(bool gave_up);
    void refuse_key(KeyCheck key, const PeerAddress& from);
    bool wait_for_datagram(bool job_pending, int wait_ms);
    bool receive_next(Backlog& backlog, bool job_pending, int wait_ms);
    bool receive_beside_job(Backlog& backlog, int wait_ms);
    bool serve_one(const Received& datagram);
    bool serve_backlog(Backlog& backlog);
    void take_back_ended_job(Backlog& backlog);
    bool serve_until_stopped(Backlog& backlog, bool& job_pending);
    void serve();

    std::uintptr_t thread_ = 0;
    std::atomic<bool> stopping_{false};
    // The bound port: datagrams from the listener's own address are dropped.
    std::atomic<int> port_{0};
    // How the main thread ends the listener's wait: at a job's end, at Stop.
    // Made and closed by the main thread around the listener's life.
    SocketWaker waker_;
    // Set before the thread starts.
    SessionKey key_;
    bool key_required_ = false;
    bool check_sender_ = true;
    std::shared_ptr<MainThreadJobs> jobs_;
    mutable std::mutex instance_lock_;
    std::optional<std::string> instance_id_;  // guarded by instance_lock_
    PortSearch search_;
    SenderGate gate_;
};

// Sends a reply datagram on the listener's socket, with its trace. Any
// thread; nothing is sent once Stop has closed the socket.
void tessel_send_reply(const char* reply, const PeerAddress& to);
