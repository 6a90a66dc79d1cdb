// The timer of R's event loop on POSIX: a thread waits until the time set
// and writes a byte to a pipe that an R input handler watches, so R's event
// loop calls the callback on the main thread. R runs its input handlers
// while it waits at its prompt (with readline or without) and during
// Sys.sleep.
#include "platform/timer_api.h"

#include <R_ext/eventloop.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/posix/posix_features.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the main thread and the timer's thread share.
struct Schedule {
    std::mutex lock;
    std::condition_variable changed;
    bool set = false;
    bool ending = false;
    Clock::time_point due;
};

Schedule* schedule = nullptr;
std::thread* sleeper = nullptr;
int pipe_ends[2] = {-1, -1};
InputHandler* handler = nullptr;
timer_callback callback = nullptr;

void on_readable(void*) {
    char bytes[64];
    while (::read(pipe_ends[0], bytes, sizeof bytes) == sizeof bytes) {
    }
    if (callback != nullptr) callback();
}

void wake_main_thread() {
    char byte = 1;
    ssize_t written;
    do {
        written = ::write(pipe_ends[1], &byte, 1);
    } while (written < 0 && errno == EINTR);
    // A full pipe has wake-ups enough.
}

// The timer's thread: sleeps until the time set, then wakes R once.
void sleep_until_due(Schedule* shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    while (!shared->ending) {
        if (!shared->set) {
            shared->changed.wait(hold);
        } else if (Clock::now() >= shared->due) {
            shared->set = false;
            wake_main_thread();
        } else {
            shared->changed.wait_until(hold, shared->due);
        }
    }
}

void close_pipe() {
    for (int& end : pipe_ends) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

}  // namespace

bool timer_install(timer_callback run) {
    if (handler != nullptr) return true;
    if (::pipe(pipe_ends) != 0) return false;
    for (int end : pipe_ends) {
        posix::set_non_blocking(end);
        posix::set_close_on_exec(end);
    }
    handler = addInputHandler(R_InputHandlers, pipe_ends[0], on_readable, 0);
    if (handler == nullptr) {
        close_pipe();
        return false;
    }
    try {
        schedule = new Schedule;
        sleeper = new std::thread(sleep_until_due, schedule);
    } catch (...) {
        timer_remove();
        return false;
    }
    callback = run;
    return true;
}

void timer_set(int delay_ms) {
    if (schedule == nullptr) return;
    std::lock_guard<std::mutex> hold(schedule->lock);
    schedule->set = true;
    schedule->due = Clock::now() + std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
    schedule->changed.notify_one();
}

void timer_remove() {
    if (sleeper != nullptr) {
        {
            std::lock_guard<std::mutex> hold(schedule->lock);
            schedule->ending = true;
            schedule->changed.notify_one();
        }
        sleeper->join();
        delete sleeper;
        sleeper = nullptr;
    }
    delete schedule;
    schedule = nullptr;
    if (handler != nullptr) removeInputHandler(&R_InputHandlers, handler);
    handler = nullptr;
    callback = nullptr;
    close_pipe();
}
