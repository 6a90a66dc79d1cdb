// Stand-ins that let the job hand-off run without R: the main thread is a
// test thread that pumps a pipe, and "top level" is a flag the test sets.
#include "jobs/jobs_standins.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "core/console.h"
#include "core/r_call.h"
#include "platform/handoff_api.h"

namespace {
int wake_pipe[2] = {-1, -1};
main_thread_callback callback = nullptr;
void* callback_context = nullptr;
}  // namespace

std::atomic<bool> standin_top_level{true};

bool handoff_install(main_thread_callback run, void* context) {
    if (::pipe(wake_pipe) != 0) return false;
    ::fcntl(wake_pipe[0], F_SETFL, O_NONBLOCK);
    callback = run;
    callback_context = context;
    return true;
}

void handoff_remove() {
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
    callback = nullptr;
}

void handoff_wake() {
    char byte = 1;
    if (::write(wake_pipe[1], &byte, 1) != 1) return;
}

void handoff_consume() {
    char bytes[64];
    while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

bool standin_pump(int timeout_ms) {
    pollfd entry = {wake_pipe[0], POLLIN, 0};
    if (::poll(&entry, 1, timeout_ms) <= 0) return false;
    callback(callback_context);
    return true;
}

bool tessel_r_at_top_level() { return standin_top_level; }

// The boundary without R: a body runs as it is, and a failure that would
// have become an R error stops the test.
bool tessel_contained_call(void (*body)(void*), void* context) {
    body(context);
    return true;
}

void BoundaryEnd::keep_message(const char*, bool) { failed_ = true; }

void BoundaryEnd::finish() const {
    if (unwinding_ != nullptr || failed_) std::abort();
}

void tessel_console_flush() {}
