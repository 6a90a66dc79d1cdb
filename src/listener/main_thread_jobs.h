// Work that must touch R is handed from the listener thread to R's main
// thread. The main thread starts a job only at top level (R idle at its
// prompt) and never inside the library's own work; a job that has not been
// started within the wait is withdrawn. A started job always runs to its end.
#pragma once

typedef void (*main_thread_job)(void* context);

// Main thread: set up and tear down the event source. Stop withdraws a
// job that is still waiting.
bool tessel_jobs_start();
void tessel_jobs_stop();
void tessel_jobs_withdraw_waiting();

// Listener thread: runs `job(context)` on the main thread and waits for it;
// `answer(context)` (may be null) then sends the job's reply from the main
// thread, once, however the job ended. Returns false when the job was
// withdrawn unstarted: then nothing was answered.
bool tessel_run_on_main_thread(main_thread_job job, main_thread_job answer, void* context);

// How long a job may wait to be started, in milliseconds.
void tessel_jobs_set_wait(int milliseconds);

// Stop, when it runs inside a job, answers that job while the socket is
// still open and releases the listener's wait for it, so that the listener
// can end and be joined.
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
