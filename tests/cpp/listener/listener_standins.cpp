// The console and the dispatch, as the listener's tests have them: messages
// are recorded instead of printed, and the dispatch echoes what it was given.
#include "listener_standins.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/console.h"
#include "platform/handoff_api.h"
#include "listener/commands.h"
#include "listener/listener.h"
#include "jobs/main_thread_jobs.h"

namespace {

std::mutex lock;
std::vector<std::string> messages;

void record(const char* format, va_list args) {
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back(text);
}

}  // namespace

std::vector<std::string> printed_messages() {
    std::lock_guard<std::mutex> guard(lock);
    return messages;
}

void forget_printed_messages() {
    std::lock_guard<std::mutex> guard(lock);
    messages.clear();
}

std::string dispatch_reply_for(const std::string& text) {
    return std::to_string(text.size()) + ":" + text.substr(0, 16);
}

void tessel_print_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(format, args);
    va_end(args);
}

void tessel_print_output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(format, args);
    va_end(args);
}

// A note for R to raise at attach is recorded as a message is, in order.
void tessel_attach_note(AttachNote, const char* format, ...) {
    va_list args;
    va_start(args, format);
    record(format, args);
    va_end(args);
}

void tessel_console_flush() {}
// Recorded messages are never held back for a count.
int tessel_console_count_due_ms() { return -1; }
void handoff_wake() {}

void tessel_reply(char* reply, const char* text) {
    std::snprintf(reply, TESSEL_DATAGRAM_SIZE, "%s", text);
}

std::optional<Job> tessel_dispatch(const char* datagram, char* reply, const PeerAddress&,
                                   const char*) {
    tessel_reply(reply, dispatch_reply_for(datagram).c_str());
    return std::nullopt;
}

// The stand-in dispatch hands nothing over, so no job is ever pending.
void MainThreadJobs::hand_over(Job) {}
void MainThreadJobs::signal_end(job_end_signal) {}
JobLook MainThreadJobs::look() { return {JobProgress::ended, -1}; }
bool MainThreadJobs::act_on(const JobLook&) { return false; }
EndedJob MainThreadJobs::take_ended() { return {}; }
void MainThreadJobs::await(int) {}
void MainThreadJobs::withdraw_waiting() {}
