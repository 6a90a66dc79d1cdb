// Work that must touch R is handed from the listener thread to R's main
// thread. The main thread starts a job only at top level (R idle at its
// prompt) and never inside the library's own work; a job that has not been
// started within the wait is withdrawn. A started job always runs to its end.
// One job is handed over at a time; the listener does not wait for it, it
// looks at its progress between receives.
#pragma once

typedef void (*main_thread_job)(void* context);
// Tells the listener, from the main thread, that the job has ended.
typedef void (*job_end_signal)();

// Main thread: set up and tear down the event source; a job may wait
// `wait_ms` to be started (the tessel.jobwait option). Stop withdraws a job
// that is still waiting.
bool tessel_jobs_start(int wait_ms);
void tessel_jobs_stop();
void tessel_jobs_withdraw_waiting();

// Listener thread: hands `job(context)` to the main thread and returns at
// once; `answer(context)` (may be null) then sends the job's reply from the
// main thread, once, however the job ended.
void tessel_jobs_hand_over(main_thread_job job, main_thread_job answer, void* context);

enum class JobProgress { pending, done, withdrawn };

// Listener thread: how the handed-over job stands. A waiting job is offered
// to R again when a retry is due and withdrawn once its wait is over: then
// nothing was answered. Done and withdrawn are told once; the next job may
// be handed over after them. While pending, `*look_again_ms` is when to look
// again at the latest (-1: the job runs, only its end changes anything), and
// `at_end` (may be null) is called on the main thread when the job ends.
JobProgress tessel_jobs_progress(job_end_signal at_end, int* look_again_ms);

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
