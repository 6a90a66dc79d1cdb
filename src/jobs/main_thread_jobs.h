// Work that must touch R is handed from the listener thread to R's main
// thread. The main thread starts a job only at top level (R idle at its
// prompt) and never inside the library's own work; a job that has not been
// started within the wait is withdrawn. A started job always runs to its end.
// One job is handed over at a time; the listener does not wait for it, it
// looks at its progress between receives and takes it back once it has
// ended.
#pragma once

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
typedef void (*job_end_signal)();

// Main thread: set up and tear down the event source; `run` runs each job
// and `answer` sends its reply, once, however it ended; a job may wait
// `wait_ms` to be started (the tessel.jobwait option). Stop withdraws a job
// that is still waiting.
bool tessel_jobs_start(job_runner run, job_answerer answer, int wait_ms);
void tessel_jobs_stop();
void tessel_jobs_withdraw_waiting();

// Listener thread: hands `job` to the main thread and returns at once.
void tessel_jobs_hand_over(Job job);

// Listener thread: has `at_end` (null: nothing) called on the main thread
// when the handed-over job ends. Asked before looking at the job, it is
// called for an end that the look did not see.
void tessel_jobs_signal_end(job_end_signal at_end);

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

// Listener thread: how the handed-over job stands. Changes nothing.
JobLook tessel_jobs_look();

// Listener thread: offers the waiting job to R again.
void tessel_jobs_offer_again();

// Listener thread: withdraws the job if it still waits and its wait is over
// (R may have started it since it was looked at).
void tessel_jobs_withdraw_expired();

struct EndedJob {
    Job job;   // its text gone to R when it ran
    bool ran;  // true: answered by the main thread; false: withdrawn, R never ran it
};

// Listener thread: takes back the job that has ended; the next job may be
// handed over after it.
EndedJob tessel_jobs_take_ended();

// Listener thread: waits up to `milliseconds` (-1: without limit) for the
// handed-over job to end or be withdrawn.
void tessel_jobs_await(int milliseconds);

// Stop, when it runs inside a job, answers that job while the socket is
// still open and marks it done, so that the listener can end and be joined.
void tessel_jobs_release_running();

// Marks the main thread as busy inside the library (a job, the after-command
// task, a wait for Vim): jobs that arrive meanwhile wait until it is done.
class LibraryWork {
public:
    LibraryWork();
    ~LibraryWork();
    LibraryWork(const LibraryWork&) = delete;
    LibraryWork& operator=(const LibraryWork&) = delete;
};
