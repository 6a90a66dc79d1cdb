// The timer of R's event loop on POSIX: a file descriptor that becomes
// readable when the time set has come, watched by an R input handler, so R's
// event loop calls the callback on the main thread. R runs its input
// handlers while it waits at its prompt (with readline or without) and
// during Sys.sleep. Linux's timerfd is that descriptor, set by one system
// call; elsewhere a thread waits until the time set and writes a byte to a
// pipe.
#include "platform/timer_api.h"

#include <R_ext/eventloop.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/posix/posix_features.h"

#if TESSEL_HAVE_TIMERFD
#include <sys/timerfd.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace {

using Clock = std::chrono::steady_clock;

InputHandler* handler = nullptr;
timer_callback callback = nullptr;
// Whether a time is set, and which: a later one never moves it.
bool set = false;
Clock::time_point due;

bool sooner_than_set(Clock::time_point when) { return !set || when < due; }

#if TESSEL_HAVE_TIMERFD

int timer_fd = -1;

bool open_source() {
    timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    return timer_fd >= 0;
}

int watched_fd() { return timer_fd; }

void take_wake() {
    std::uint64_t expirations = 0;
    while (::read(timer_fd, &expirations, sizeof expirations) > 0) {
    }
}

void start_at(std::chrono::nanoseconds delay) {
    itimerspec when = {};
    // Zero would disarm it: the least wait is a nanosecond.
    long long ns = delay.count() < 1 ? 1 : delay.count();
    when.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    timerfd_settime(timer_fd, 0, &when, nullptr);
}

void close_source() {
    if (timer_fd >= 0) ::close(timer_fd);
    timer_fd = -1;
}

#else

// What the main thread and the waiting thread share.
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

// The waiting thread: sleeps until the time set, then wakes R once through
// the pipe (a full pipe has wake-ups enough).
void sleep_until_due(Schedule* shared, int write_end) {
    std::unique_lock<std::mutex> hold(shared->lock);
    while (!shared->ending) {
        if (!shared->set) {
            shared->changed.wait(hold);
        } else if (Clock::now() >= shared->due) {
            shared->set = false;
            char byte = 1;
            while (::write(write_end, &byte, 1) < 0 && errno == EINTR) {
            }
        } else {
            shared->changed.wait_until(hold, shared->due);
        }
    }
}

void close_source();

bool open_source() {
    if (::pipe(pipe_ends) != 0) return false;
    for (int end : pipe_ends) {
        posix::set_non_blocking(end);
        posix::set_close_on_exec(end);
    }
    try {
        schedule = new Schedule;
        sleeper = new std::thread(sleep_until_due, schedule, pipe_ends[1]);
    } catch (...) {
        close_source();
        return false;
    }
    return true;
}

int watched_fd() { return pipe_ends[0]; }

void take_wake() {
    char bytes[64];
    while (::read(pipe_ends[0], bytes, sizeof bytes) == sizeof bytes) {
    }
}

void start_at(std::chrono::nanoseconds delay) {
    std::lock_guard<std::mutex> hold(schedule->lock);
    schedule->set = true;
    schedule->due = Clock::now() + delay;
    schedule->changed.notify_one();
}

void close_source() {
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
    for (int& end : pipe_ends) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}

#endif

void on_readable(void*) {
    take_wake();
    set = false;
    if (callback != nullptr) callback();
}

}  // namespace

bool timer_install(timer_callback run) {
    if (handler != nullptr) return true;
    if (!open_source()) return false;
    handler = addInputHandler(R_InputHandlers, watched_fd(), on_readable, 0);
    if (handler == nullptr) {
        close_source();
        return false;
    }
    callback = run;
    set = false;
    return true;
}

void timer_set(int delay_ms) {
    if (handler == nullptr) return;
    const auto delay = std::chrono::milliseconds(delay_ms < 0 ? 0 : delay_ms);
    const Clock::time_point when = Clock::now() + delay;
    if (!sooner_than_set(when)) return;
    set = true;
    due = when;
    start_at(delay);
}

void timer_remove() {
    if (handler != nullptr) removeInputHandler(&R_InputHandlers, handler);
    handler = nullptr;
    callback = nullptr;
    set = false;
    close_source();
}
