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

using Clock = std::chrono::steady_clock;

struct JobSlot {
    std::mutex lock;
    std::condition_variable changed;
    JobState state = JobState::none;
    main_thread_job job = nullptr;
    main_thread_job answer = nullptr;
    void* context = nullptr;
    bool answered = false;
    int wait_ms = 3000;
    Clock::time_point deadline;    // withdrawn when still waiting then
    Clock::time_point next_offer;  // offered to R again when still waiting then
    job_end_signal at_end = nullptr;
};

// Never destroyed: the listener may be looking at it while the process exits.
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
    job_end_signal at_end;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state == JobState::running) slot().state = state;
        slot().changed.notify_all();
        at_end = slot().at_end;
        slot().at_end = nullptr;
    }
    if (at_end != nullptr) at_end();
}

bool job_pending(JobState state) {
    return state == JobState::waiting || state == JobState::running;
}

int milliseconds_until(Clock::time_point when, Clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up: looking again early would find nothing due.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>((micros + 999) / 1000);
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

bool tessel_jobs_start(int wait_ms) {
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        slot().wait_ms = wait_ms;
    }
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

void tessel_jobs_hand_over(main_thread_job job, main_thread_job answer, void* context) {
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        slot().state = JobState::waiting;
        slot().job = job;
        slot().answer = answer;
        slot().context = context;
        slot().answered = false;
        slot().at_end = nullptr;
        Clock::time_point now = Clock::now();
        slot().deadline = now + std::chrono::milliseconds(slot().wait_ms);
        slot().next_offer = now + RETRY_INTERVAL;
    }
    handoff_wake();
}

JobProgress tessel_jobs_progress(job_end_signal at_end, int* look_again_ms) {
    bool offer_again = false;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        Clock::time_point now = Clock::now();
        if (slot().state == JobState::waiting && now >= slot().deadline)
            slot().state = JobState::withdrawn;
        if (!job_pending(slot().state)) {
            bool ran = slot().state == JobState::done;
            slot().state = JobState::none;
            slot().at_end = nullptr;
            return ran ? JobProgress::done : JobProgress::withdrawn;
        }
        slot().at_end = at_end;
        *look_again_ms = -1;
        if (slot().state == JobState::waiting) {
            if (now >= slot().next_offer) {
                offer_again = true;
                slot().next_offer = now + RETRY_INTERVAL;
            }
            *look_again_ms = milliseconds_until(std::min(slot().deadline, slot().next_offer), now);
        }
    }
    if (offer_again) handoff_wake();
    return JobProgress::pending;
}

void tessel_jobs_await(int milliseconds) {
    std::unique_lock<std::mutex> guard(slot().lock);
    auto ended = [] { return !job_pending(slot().state); };
    if (milliseconds < 0)
        slot().changed.wait(guard, ended);
    else
        slot().changed.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
}

LibraryWork::LibraryWork() { ++library_depth; }

LibraryWork::~LibraryWork() {
    // A job that arrived meanwhile was left waiting: look again now.
    if (--library_depth == 0 && job_waiting()) handoff_wake();
}
