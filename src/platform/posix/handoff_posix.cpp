// Waking R's main thread on POSIX: a pipe watched by an R input handler. A
// byte written to the pipe makes R's event loop (at the prompt, during
// Sys.sleep) call the callback on the main thread, with the context kept in
// the handler's userData, which R hands to it.
#include "platform/handoff_api.h"
#include "platform/posix/posix_features.h"

#include <R_ext/eventloop.h>

#include <atomic>
#include <cerrno>
#include <unistd.h>

namespace {

int pipe_read_end = -1;
int pipe_write_end = -1;
InputHandler* handler = nullptr;
// At most one wake byte is in the pipe at a time.
std::atomic<bool> wake_pending{false};

void close_pipe() {
    if (pipe_read_end >= 0) ::close(pipe_read_end);
    if (pipe_write_end >= 0) ::close(pipe_write_end);
    pipe_read_end = pipe_write_end = -1;
}

}  // namespace

bool handoff_install(main_thread_callback run, void* context) {
    if (handler != nullptr) return true;
    int ends[2];
    if (::pipe(ends) != 0) return false;
    pipe_read_end = ends[0];
    pipe_write_end = ends[1];
    for (int fd : ends) {
        posix::set_non_blocking(fd);
        posix::set_close_on_exec(fd);
    }
    handler = addInputHandler(R_InputHandlers, pipe_read_end, run, 0);
    if (handler == nullptr) {
        close_pipe();
        return false;
    }
    handler->userData = context;
    return true;
}

void handoff_remove() {
    if (handler != nullptr) removeInputHandler(&R_InputHandlers, handler);
    handler = nullptr;
    close_pipe();
    wake_pending = false;
}

void handoff_wake() {
    if (pipe_write_end < 0 || wake_pending.exchange(true)) return;
    char byte = 1;
    ssize_t n;
    do {
        n = ::write(pipe_write_end, &byte, 1);
    } while (n < 0 && errno == EINTR);
}

void handoff_consume() {
    // Drain first, then allow the next wake-up: work posted before a skipped
    // wake-up is seen by the callback, which looks for work after this. The
    // pipe holds one byte at most, so one read drains it.
    char bytes[64];
    while (::read(pipe_read_end, bytes, sizeof bytes) == sizeof bytes) {
    }
    wake_pending = false;
}
