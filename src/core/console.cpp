// Console output from either thread; see console.h.
#include "core/console.h"

#include <R_ext/Print.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/console_queue.h"
#include "core/main_thread.h"
#include "platform/handoff_api.h"
#include "platform/thread_api.h"

namespace {

// One for the process, as R's console is: every layer prints, from either
// thread. Never destroyed: the listener may still post while the process
// exits.
ConsoleQueue& queue() {
    static ConsoleQueue* q = new ConsoleQueue;
    return *q;
}

// Start's notes; the listener adds its own before Start returns. They
// outlive Start, a .C entry, until R takes them by the .Call that follows,
// also when Start made no link.
struct AttachNotes {
    std::mutex lock;
    std::vector<std::pair<AttachNote, std::string>> notes;
};

AttachNotes& attach_notes() {
    static AttachNotes* n = new AttachNotes;
    return *n;
}

void print_now(bool to_error, const std::string& text) {
    // The text goes through "%s" because it is already formatted: a percent sign in it must not be
    // read as a conversion.
    if (to_error)
        REprintf("%s", text.c_str());
    else
        Rprintf("%s", text.c_str());
}

// vsnprintf returns the full length without the terminating zero, so 1023 bytes still fit the
// stack buffer and 1024 need the second pass. A formatting error gives an empty text.
std::string formatted(const char* format, va_list args) {
    char small[1024];
    va_list copy;
    // A vsnprintf call uses up its va_list; the copy keeps `args` good for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) return text;
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else {
        // One byte more for the zero that vsnprintf writes; the resize after it drops that byte
        // again.
        text.resize(n + 1);
        std::vsnprintf(&text[0], n + 1, format, args);
        text.resize(n);
    }
    return text;
}

// Prints what the listener queued; `run_ends` when a line of the main
// thread's own follows.
void flush(bool run_ends) {
    TESSEL_MAIN_THREAD_ONLY();
    for (const ConsoleLine& line : queue().take(ConsoleQueue::Clock::now(), run_ends))
        print_now(line.to_error, line.text);
}

void print(bool to_error, const char* format, va_list args) {
    std::string text = formatted(format, args);
    if (thread_is_main()) {
        flush(true);
        print_now(to_error, text);
        return;
    }
    if (queue().add(to_error, std::move(text))) handoff_wake();
}

}  // namespace

void tessel_print_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(true, format, args);
    va_end(args);
}

void tessel_print_output(const char* format, ...) {
    va_list args;
    va_start(args, format);
    print(false, format, args);
    va_end(args);
}

void tessel_console_flush() { flush(false); }

int tessel_console_count_due_ms() { return queue().count_due_ms(ConsoleQueue::Clock::now()); }

void tessel_attach_note(AttachNote kind, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(attach_notes().lock);
    attach_notes().notes.emplace_back(kind, std::move(text));
}

std::vector<std::pair<AttachNote, std::string>> tessel_attach_notes_take() {
    std::lock_guard<std::mutex> guard(attach_notes().lock);
    return std::exchange(attach_notes().notes, {});
}
