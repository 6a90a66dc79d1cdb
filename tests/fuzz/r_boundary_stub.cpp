// Stand-ins for the parts that need R, for the harnesses that run without
// it: messages are formatted and dropped, and a job for R's main thread is
// withdrawn unstarted, as when R never comes back to its prompt.
#include <cstdarg>
#include <cstdio>

#include "core/console.h"
#include "listener/browser_commands.h"
#include "listener/evaluation.h"
#include "listener/main_thread_jobs.h"
#include "platform/socket_api.h"

static void format_and_drop(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
}

void tessel_print_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_and_drop(format, args);
    va_end(args);
}

void tessel_print_output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_and_drop(format, args);
    va_end(args);
}

void tessel_console_flush() {}

void tessel_jobs_hand_over(main_thread_job, main_thread_job, void*) {}
void tessel_send_reply(const char*, const PeerAddress&) {}

// Only jobs would call these.
void tessel_browser_refresh_workspace() {}
void tessel_browser_refresh_library() {}
void tessel_browser_toggle_node(const char*) {}
void tessel_browser_toggle_all(const char*) {}
void tessel_evaluate(const char*) {}
