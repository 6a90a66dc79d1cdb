#include "jobs/main_thread_jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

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
    // The listener's while it waits and once it has ended. While it runs,
    // its text is the main thread's, which answers it from its sender and
    // reply under the lock.
    Job job;
    bool answered = false;
    job_runner run = nullptr;        // set by start, read by the main thread
    job_answerer answer = nullptr;   // likewise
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
    PeerAddress sender;
    std::string reply;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state != JobState::running || slot().answered) return;
        slot().answered = true;
        sender = slot().job.sender;
        reply = slot().job.reply;
    }
    slot().answer(reply.c_str(), sender);
}

// Marks the running job done, at its end or earlier when Stop runs inside
// it, and signals the listener once.
void finish() {
    job_end_signal at_end;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state != JobState::running) return;
        slot().state = JobState::done;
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

// How a job that has not been started stands at `now`. Under the lock.
JobLook look_at_waiting(Clock::time_point now) {
    if (now >= slot().deadline) return {JobProgress::expired, -1};
    if (now >= slot().next_offer) return {JobProgress::offer_due, -1};
    return {JobProgress::waiting, milliseconds_until(std::min(slot().deadline, slot().next_offer), now)};
}

// The event callback: prints what the listener queued, then runs the waiting
// job if R is idle at top level.
void on_main_thread_event() {
    handoff_consume();
    tessel_console_flush();
    if (library_depth > 0 || !job_waiting() || !tessel_r_at_top_level()) return;
    unsigned char code;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        if (slot().state != JobState::waiting) return;
        slot().state = JobState::running;
        code = slot().job.code;
        text = std::move(slot().job.text);
    }
    job_runner run = slot().run;
    {
        LibraryWork work;
        tessel_contained([run, code, &text] { run(code, text); });
    }
    answer_running_job();
    finish();
    tessel_console_flush();
}

}  // namespace

bool tessel_jobs_start(job_runner run, job_answerer answer, int wait_ms) {
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        slot().run = run;
        slot().answer = answer;
        slot().wait_ms = wait_ms < 0 ? 0 : wait_ms;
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
    finish();
}

void tessel_jobs_hand_over(Job job) {
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        slot().state = JobState::waiting;
        slot().job = std::move(job);
        slot().answered = false;
        slot().at_end = nullptr;
        Clock::time_point now = Clock::now();
        slot().deadline = now + std::chrono::milliseconds(slot().wait_ms);
        slot().next_offer = now + RETRY_INTERVAL;
    }
    handoff_wake();
}

void tessel_jobs_signal_end(job_end_signal at_end) {
    std::lock_guard<std::mutex> guard(slot().lock);
    slot().at_end = at_end;
}

JobLook tessel_jobs_look() {
    std::lock_guard<std::mutex> guard(slot().lock);
    switch (slot().state) {
    case JobState::waiting:
        return look_at_waiting(Clock::now());
    case JobState::running:
        return {JobProgress::running, -1};
    case JobState::none:
    case JobState::done:
    case JobState::withdrawn:
        break;
    }
    return {JobProgress::ended, -1};
}

void tessel_jobs_offer_again() {
    {
        std::lock_guard<std::mutex> guard(slot().lock);
        slot().next_offer = Clock::now() + RETRY_INTERVAL;
    }
    handoff_wake();
}

void tessel_jobs_withdraw_expired() {
    std::lock_guard<std::mutex> guard(slot().lock);
    if (slot().state == JobState::waiting && Clock::now() >= slot().deadline)
        slot().state = JobState::withdrawn;
}

EndedJob tessel_jobs_take_ended() {
    std::lock_guard<std::mutex> guard(slot().lock);
    EndedJob ended{std::move(slot().job), slot().state == JobState::done};
    slot().state = JobState::none;
    slot().at_end = nullptr;
    return ended;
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
