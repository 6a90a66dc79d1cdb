// Work that must touch R is handed from the listener thread to R's main
// thread. The main thread starts a job only at top level (R idle at its
// prompt) and never inside the library's own work; a job that has not been
// started within the wait is withdrawn. A started job always runs to its end.
// One job is handed over at a time; the listener does not wait for it, it
// looks at its progress between receives and takes it back once it has
// ended.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/socket_api.h"

// A command for R's main thread, which owns what it carries: R runs its code
// on its text and sends its reply to its sender, and the listener takes it
// back at its end.
struct Job {
    unsigned char code = 0;
    std::string text;
    PeerAddress sender{};
    std::string reply;
};

// Runs a job's command on R's main thread.
typedef void (*job_runner)(unsigned char code, const std::string& text);
// Sends a job's reply from the main thread.
typedef void (*job_answerer)(const char* reply, const PeerAddress& to);
// Tells the listener, from the main thread, that the job has ended.
using job_end_signal = std::function<void()>;

enum class JobProgress {
    waiting,    // not started yet: look again within `look_again_ms`
    offer_due,  // not started yet, and due to be offered to R again
    expired,    // not started within the wait: to be withdrawn
    running,    // only its end changes anything
    ended,      // run or withdrawn: to be taken back
};

struct JobLook {
    JobProgress progress;
    int look_again_ms;  // -1 but while waiting
};

struct EndedJob {
    Job job;   // its text gone to R when it ran
    bool ran;  // true: answered by the main thread; false: withdrawn, R never ran it
};

// The hand-off's one job slot and what the main thread knows of it. Start
// makes it; R's event loop reaches it through the hand-off's callback, and
// the listener through the pointer it is started with. Owned by shared
// pointers: a Stop that runs inside a job leaves it alive to the job's end.
class MainThreadJobs : public std::enable_shared_from_this<MainThreadJobs> {
public:
    MainThreadJobs() = default;
    MainThreadJobs(const MainThreadJobs&) = delete;
    MainThreadJobs& operator=(const MainThreadJobs&) = delete;

    // Main thread: set up and tear down the event source; `run` runs each
    // job and `answer` sends its reply, once, however it ended; a job may
    // wait `wait_ms` to be started (the tessel.jobwait option). Stop
    // withdraws a job that is still waiting.
    bool start(job_runner run, job_answerer answer, int wait_ms);
    void stop();
    void withdraw_waiting();
    // Stop, when it runs inside a job, answers that job while the socket is
    // still open and marks it done, so that the listener can end and be
    // joined.
    void release_running();

    // Listener thread: hands `job` to the main thread and returns at once.
    void hand_over(Job job);
    // Listener thread: has `at_end` (empty: nothing) called on the main
    // thread when the handed-over job ends. Asked before looking at the
    // job, it is called for an end that the look did not see.
    void signal_end(job_end_signal at_end);
    // Listener thread: how the handed-over job stands. Changes nothing.
    JobLook look();
    // Listener thread: does what `look` leaves to the hand-off itself:
    // withdraws an expired job, offers a due one again. True when it did
    // (look again); false when the job has ended (take it back) or is to be
    // waited for, which is the caller's.
    bool act_on(const JobLook& look);
    // Listener thread: takes back the job that has ended; the next job may
    // be handed over after it.
    EndedJob take_ended();
    // Listener thread: waits up to `milliseconds` (-1: without limit) for
    // the handed-over job to end or be withdrawn.
    void await(int milliseconds);

    // Main thread, from R's event loop: prints what the listener queued,
    // then runs the waiting job if R is idle at top level.
    void on_main_thread_event();

private:
    friend class InsideLibrary;
    enum class State { none, waiting, running, done, withdrawn };
    using Clock = std::chrono::steady_clock;

    bool job_waiting();
    // Offers the waiting job to R again.
    void offer_again();
    // Withdraws the job if it still waits and its wait is over (R may have
    // started it since it was looked at).
    void withdraw_expired();
    void answer_running_job();
    void finish();
    JobLook look_at_waiting(Clock::time_point now) const;

    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::none;
    // The listener's while it waits and once it has ended. While it runs,
    // its text is the main thread's, which answers it from its sender and
    // reply under the lock.
    Job job_;
    bool answered_ = false;
    job_runner run_ = nullptr;       // set by start, read by the main thread
    job_answerer answer_ = nullptr;  // likewise
    int wait_ms_ = 3000;
    Clock::time_point deadline_;    // withdrawn when still waiting then
    Clock::time_point next_offer_;  // offered to R again when still waiting then
    job_end_signal at_end_;
    // How deep the main thread is inside the library's own work. Main
    // thread only.
    int library_depth_ = 0;
};

// Marks the main thread as busy inside the library (a job, the after-command
// task, a wait for Vim): jobs that arrive meanwhile wait until it is done.
// It keeps `jobs` (null: no link, no jobs) alive to its end, for a Stop that
// runs inside it.
class InsideLibrary {
public:
    explicit InsideLibrary(std::shared_ptr<MainThreadJobs> jobs);
    ~InsideLibrary();
    InsideLibrary(const InsideLibrary&) = delete;
    InsideLibrary& operator=(const InsideLibrary&) = delete;

private:
    std::shared_ptr<MainThreadJobs> jobs_;
};
