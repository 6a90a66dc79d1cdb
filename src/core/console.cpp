// Console output from either thread; see console.h.
#include "core/console.h"

#include <R_ext/Print.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/main_thread.h"
#include "platform/handoff_api.h"
#include "platform/thread_api.h"

namespace {

struct QueuedMessage {
    bool to_error;
    std::string text;
};

struct MessageQueue {
    std::mutex lock;
    std::vector<QueuedMessage> messages;
};

// Never destroyed: the listener may still post while the process exits.
MessageQueue& queue() {
    static MessageQueue* q = new MessageQueue;
    return *q;
}

void print_now(bool to_error, const char* text) {
    if (to_error)
        REprintf("%s", text);
    else
        Rprintf("%s", text);
}

void print(bool to_error, const char* format, va_list args) {
    char small[1024];
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        text.assign(small, n);
    } else {
        text.resize(n + 1);
        std::vsnprintf(&text[0], n + 1, format, args);
        text.resize(n);
    }
    if (thread_is_main()) {
        tessel_console_flush();
        print_now(to_error, text.c_str());
        return;
    }
    {
        std::lock_guard<std::mutex> guard(queue().lock);
        queue().messages.push_back({to_error, std::move(text)});
    }
    handoff_wake();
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
    std::vector<QueuedMessage> pending;
    {
        std::lock_guard<std::mutex> guard(queue().lock);
        pending.swap(queue().messages);
    }
    for (const QueuedMessage& m : pending) print_now(m.to_error, m.text.c_str());
}
