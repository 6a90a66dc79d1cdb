#include "listener/main_thread_jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/console.h"
#include "core/r_call.h"
#include "platform/handoff_api.h"

namespace {

enum class JobState { none, waiting, running, done, withdrawn };

struct JobSlot {
    std::mutex lock;
    std::condition_variable changed;
    JobState state = JobState::none;
    main_thread_job job = nullptr;
    main_thread_job answer = nullptr;
    void* context = nullptr;
    bool answered = false;
    int wait_ms = 3000;
};

// Never destroyed: the listener may be waiting on it while the process exits.
JobSlot& slot() {
    static JobSlot* s = new JobSlot;
    return *s;
}

int library_depth = 0;     // main thread only

// R's event loop calls the handler again only when woken: coming back to
// its prompt after an error or an interrupt runs no task callback and so
// wakes nothing. A job that found R busy is offered again this often.
constexpr std::chrono::milliseconds RETRY_INTERVAL(20);

bool job_waiting() {
    std::lock_guard<std::mutex> guard(slot().lock);
    return slot().state == JobState::waiting;
}

// Sends the running job's reply, once: at its end, or earlier when Stop runs
// inside it and ends the listener's socket.
void answer_running_job() {
    main_thread_job answer;
    void* context;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state != JobState::running || slot().answered) return;
        slot().answered = true;
        answer = slot().answer;
        context = slot().context;
    }
    if (answer != nullptr) answer(context);
}

void finish(JobState state) {
    std::lock_guard<std::mutex> guard(slot().lock);
    if (slot().state == JobState::running) slot().state = state;
    slot().changed.notify_all();
}

// The event callback: prints what the listener queued, then runs the waiting
// job if R is idle at top level.
void on_main_thread_event() {
    handoff_consume();
    tessel_console_flush();
    if (library_depth > 0 || !job_waiting() || !tessel_r_at_top_level()) return;
    main_thread_job job;
    void* context;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state != JobState::waiting) return;
        slot().state = JobState::running;
        job = slot().job;
        context = slot().context;
    }
    {
        LibraryWork work;
        tessel_contained([job, context] { job(context); });
    }
    answer_running_job();
    finish(JobState::done);
    tessel_console_flush();
}

}  // namespace

bool tessel_jobs_start() {
    return handoff_install(tessel_contained_callback<on_main_thread_event>);
}

void tessel_jobs_stop() {
    tessel_jobs_withdraw_waiting();
    handoff_remove();
}

void tessel_jobs_withdraw_waiting() {
    std::lock_guard<std::mutex> guard(slot().lock);
    if (slot().state == JobState::waiting) slot().state = JobState::withdrawn;
    slot().changed.notify_all();
}

void tessel_jobs_release_running() {
    answer_running_job();
    finish(JobState::done);
}

void tessel_jobs_set_wait(int milliseconds) {
    std::lock_guard<std::mutex> guard(slot().lock);
    slot().wait_ms = milliseconds < 0 ? 0 : milliseconds;
}

bool tessel_run_on_main_thread(main_thread_job job, main_thread_job answer, void* context) {
    std::unique_lock<std::mutex> guard(slot().lock);
    slot().state = JobState::waiting;
    slot().job = job;
    slot().answer = answer;
    slot().context = context;
    slot().answered = false;
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(slot().wait_ms);
    guard.unlock();
    handoff_wake();
    guard.lock();
    while (slot().state == JobState::waiting) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        slot().changed.wait_until(guard, std::min(deadline, now + RETRY_INTERVAL), [] {
            return slot().state != JobState::waiting;
        });
        if (slot().state == JobState::waiting) handoff_wake();
    }
    if (slot().state == JobState::waiting) slot().state = JobState::withdrawn;
    slot().changed.wait(guard, [] {
        return slot().state != JobState::running;
    });
    bool ran = slot().state == JobState::done;
    slot().state = JobState::none;
    return ran;
}

LibraryWork::LibraryWork() { ++library_depth; }

LibraryWork::~LibraryWork() {
    // A job that arrived meanwhile was left waiting: look again now.
    if (--library_depth == 0 && job_waiting()) handoff_wake();
}
