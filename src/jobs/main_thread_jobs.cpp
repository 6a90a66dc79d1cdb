#include "jobs/main_thread_jobs.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/console.h"
#include "core/r_call.h"
#include "platform/handoff_api.h"

namespace {

// R's event loop calls the handler again only when woken: coming back to
// its prompt after an error or an interrupt runs no task callback and so
// wakes nothing. A job that found R busy is offered again this often.
constexpr std::chrono::milliseconds RETRY_INTERVAL(20);

int milliseconds_until(std::chrono::steady_clock::time_point when,
                       std::chrono::steady_clock::time_point now) {
    if (when <= now) return 0;
    // Rounded up: looking again early would find nothing due.
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>((micros + 999) / 1000);
}

// The hand-off's callback: R's event loop gives it the jobs it was
// installed with.
void on_handoff(void* jobs) {
    tessel_contained([jobs] { static_cast<MainThreadJobs*>(jobs)->on_main_thread_event(); });
}

}  // namespace

bool MainThreadJobs::job_waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    return state_ == State::waiting;
}

// Sends the running job's reply, once: at its end, or earlier when Stop runs
// inside it and ends the listener's socket.
void MainThreadJobs::answer_running_job() {
    PeerAddress sender;
    std::string reply;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_ != State::running || answered_) return;
        answered_ = true;
        sender = job_.sender;
        reply = job_.reply;
    }
    answer_(reply.c_str(), sender);
}

// Marks the running job done, at its end or earlier when Stop runs inside
// it, and signals the listener once.
void MainThreadJobs::finish() {
    job_end_signal at_end;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_ != State::running) return;
        state_ = State::done;
        changed_.notify_all();
        at_end = std::move(at_end_);
        at_end_ = nullptr;
    }
    if (at_end) at_end();
}

// How a job that has not been started stands at `now`. Under the lock.
JobLook MainThreadJobs::look_at_waiting(Clock::time_point now) const {
    if (now >= deadline_) return {JobProgress::expired, -1};
    if (now >= next_offer_) return {JobProgress::offer_due, -1};
    return {JobProgress::waiting, milliseconds_until(std::min(deadline_, next_offer_), now)};
}

void MainThreadJobs::on_main_thread_event() {
    handoff_consume();
    tessel_console_flush();
    if (library_depth_ > 0 || !job_waiting() || !tessel_r_at_top_level()) return;
    unsigned char code;
    std::string text;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_ != State::waiting) return;
        state_ = State::running;
        code = job_.code;
        text = std::move(job_.text);
    }
    // A Stop inside the job lets go of the link's jobs: these stay to the end.
    std::shared_ptr<MainThreadJobs> self = shared_from_this();
    job_runner run = run_;
    {
        InsideLibrary work(self);
        tessel_contained([run, code, &text] { run(code, text); });
    }
    answer_running_job();
    finish();
    tessel_console_flush();
}

bool MainThreadJobs::start(job_runner run, job_answerer answer, int wait_ms) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        run_ = run;
        answer_ = answer;
        wait_ms_ = wait_ms < 0 ? 0 : wait_ms;
    }
    return handoff_install(on_handoff, this);
}

void MainThreadJobs::stop() {
    withdraw_waiting();
    handoff_remove();
}

void MainThreadJobs::withdraw_waiting() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::waiting) state_ = State::withdrawn;
    changed_.notify_all();
}

void MainThreadJobs::release_running() {
    answer_running_job();
    finish();
}

void MainThreadJobs::hand_over(Job job) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_ = State::waiting;
        job_ = std::move(job);
        answered_ = false;
        at_end_ = nullptr;
        Clock::time_point now = Clock::now();
        deadline_ = now + std::chrono::milliseconds(wait_ms_);
        next_offer_ = now + RETRY_INTERVAL;
    }
    handoff_wake();
}

void MainThreadJobs::signal_end(job_end_signal at_end) {
    std::lock_guard<std::mutex> guard(lock_);
    at_end_ = std::move(at_end);
}

JobLook MainThreadJobs::look() {
    std::lock_guard<std::mutex> guard(lock_);
    switch (state_) {
    case State::waiting:
        return look_at_waiting(Clock::now());
    case State::running:
        return {JobProgress::running, -1};
    case State::none:
    case State::done:
    case State::withdrawn:
        break;
    }
    return {JobProgress::ended, -1};
}

void MainThreadJobs::offer_again() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        next_offer_ = Clock::now() + RETRY_INTERVAL;
    }
    handoff_wake();
}

void MainThreadJobs::withdraw_expired() {
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::waiting && Clock::now() >= deadline_) state_ = State::withdrawn;
}

bool MainThreadJobs::act_on(const JobLook& look) {
    switch (look.progress) {
    case JobProgress::expired:
        withdraw_expired();
        return true;
    case JobProgress::offer_due:
        offer_again();
        return true;
    case JobProgress::waiting:
    case JobProgress::running:
    case JobProgress::ended:
        break;
    }
    return false;
}

EndedJob MainThreadJobs::take_ended() {
    std::lock_guard<std::mutex> guard(lock_);
    EndedJob ended{std::move(job_), state_ == State::done};
    state_ = State::none;
    at_end_ = nullptr;
    return ended;
}

void MainThreadJobs::await(int milliseconds) {
    std::unique_lock<std::mutex> guard(lock_);
    auto ended = [this] { return state_ != State::waiting && state_ != State::running; };
    if (milliseconds < 0)
        changed_.wait(guard, ended);
    else
        changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), ended);
}

InsideLibrary::InsideLibrary(std::shared_ptr<MainThreadJobs> jobs) : jobs_(std::move(jobs)) {
    if (jobs_ != nullptr) ++jobs_->library_depth_;
}

InsideLibrary::~InsideLibrary() {
    // A job that arrived meanwhile was left waiting: look again now.
    if (jobs_ != nullptr && --jobs_->library_depth_ == 0 && jobs_->job_waiting()) handoff_wake();
}
