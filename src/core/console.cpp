// Console output from either thread; see console.h.
#include "core/console.h"

#include <R_ext/Print.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "core/console_queue.h"
#include "core/main_thread.h"
#include "platform/handoff_api.h"
#include "platform/thread_api.h"

namespace {

// Never destroyed: the listener may still post while the process exits.
ConsoleQueue& queue() {
    static ConsoleQueue* q = new ConsoleQueue;
    return *q;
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

void print(bool to_error, const char* format, va_list args) {
    std::string text = formatted(format, args);
    if (thread_is_main()) {
        // What is queued arrived earlier, so it is printed ahead of this message.
        tessel_console_flush();
        print_now(to_error, text);
        return;
    }
    queue().add(to_error, std::move(text));
    // Woken only after the add, so that the message is already there when the main thread looks.
    handoff_wake();
}

// "time" or "times", "message" or "messages".
std::string counted(std::uint64_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

void print_queued(const QueuedMessage& message) {
    print_now(message.to_error, message.text);
    // `repeats` leaves out the first arrival: a text that came four times in a row is printed
    // once, followed by "3 more times".
    if (message.repeats > 0)
        print_now(message.to_error, "tessel: the message above came " +
                                        counted(message.repeats, "more time") + ".\n");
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

void tessel_console_flush() {
    TESSEL_MAIN_THREAD_ONLY();
    // take() has released the queue's lock before anything is printed, so the listener can go on
    // posting; what it adds meanwhile waits for the next flush.
    PendingConsole pending = queue().take();
    for (const QueuedMessage& message : pending.messages) print_queued(message);
    if (pending.dropped > 0)
        print_now(true, "tessel: " + counted(pending.dropped, "more message") +
                            " came while R was busy and did not fit in the queue.\n");
}
