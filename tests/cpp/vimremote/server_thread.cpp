/*
 * Plays servers on threads of their own and pumps messages for the tests. A constructor starts the
 * thread and waits until its window has been created; the thread then waits for input, drains its
 * queue and runs posted jobs in turn until the destructor stops and joins it. Messages enter
 * through a static callback, which finds its server by a thread-local pointer, records them and
 * lets the behaviour answer. One lock guards the records and the job list shared with the test's
 * thread.
 */
#include "server_thread.h"

#include <chrono>

#include "vimremote/remote_kinds.h"
#include "vimremote/vimremote.h"

static thread_local ServerThread* current_server = nullptr;

ServerThread::ServerThread(const std::string& title, Behaviour behaviour)
    : behaviour_(std::move(behaviour)) {
    thread_ = std::thread([this, title] { run(title); });
    while (!ready_) std::this_thread::yield();
}

ServerThread::~ServerThread() {
    stopping_ = true;
    thread_.join();
}

std::vector<Received> ServerThread::received() const {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
}

void ServerThread::post(Job job) {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
    posted_ += 1;
}

std::intptr_t ServerThread::send(window_handle to, unsigned kind,
                                 const std::string& text, bool with_zero,
                                 window_handle claimed) {
    CopyData message = {kind,
                        static_cast<std::uint32_t>(text.size() + (with_zero ? 1 : 0)),
                        text.c_str()};
    return window_send_copydata(to, claimed ? claimed : window_, message, 5000,
                                WhileSending::serve_own_windows)
        .answer;
}

void ServerThread::destroy_window() {
    window_destroy(window_);
    destroyed_ = true;
}

std::intptr_t ServerThread::on_message(window_handle, window_handle sender,
                                       const CopyData& message) {
    ServerThread& server = *current_server;
    const char* bytes = static_cast<const char*>(message.data);
    {
        // Released before the behaviour runs, because a behaviour may post a job, which takes this
        // same non-recursive lock.
        std::lock_guard<std::mutex> hold(server.lock_);
        server.received_.push_back(
            {message.kind, message.size, bytes != nullptr,
             bytes ? std::string(bytes, message.size) : std::string(), sender});
    }
    return server.behaviour_(server, sender, message);
}

void ServerThread::run_jobs() {
    std::vector<Job> jobs;
    {
        // Jobs are taken out under the lock and run without it, so a job may post another; that
        // one waits for the next round.
        std::lock_guard<std::mutex> hold(lock_);
        jobs.swap(jobs_);
    }
    for (Job& job : jobs) {
        job(*this);
        finished_ += 1;
    }
}

void ServerThread::run(const std::string& title) {
    current_server = this;
    window_register_class(VIM_CLASS_NAME);
    window_ = window_create(VIM_CLASS_NAME, title.c_str(), on_message);
    // Set after window_, so the constructor's thread sees the handle once it stops spinning.
    ready_ = true;
    while (!stopping_) {
        window_wait_input(5);
        window_drain_queue();
        run_jobs();
    }
    // A job may have destroyed the window already.
    if (!destroyed_) window_destroy(window_);
}

Behaviour answer_with(unsigned kind, const std::string& text) {
    return [kind, text](ServerThread& server, window_handle sender,
                        const CopyData& message) -> std::intptr_t {
        if (message.kind != REMOTE_REQUEST) return 1;
        server.send(sender, REMOTE_ENCODING, "utf-8");
        server.send(sender, kind, text);
        return 1;
    };
}

Behaviour accept_all() {
    return [](ServerThread&, window_handle, const CopyData&) -> std::intptr_t {
        return 1;
    };
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Messages are handled and `done` tested before the deadline, so even a timeout of 0 gets
        // one full round.
        serverProcessPendingMessages();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        window_wait_input(5);
    }
}

bool ends_without_pumping(const std::function<void()>& work, int timeout_ms) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(timeout_ms);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Noted before pumping starts, since pumping may free work that was stuck and would hide the
    // failure.
    bool ended = done.load();
    pump_until([&] { return done.load(); }, 60000);
    worker.join();
    return ended;
}
