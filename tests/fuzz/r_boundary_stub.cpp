// Stand-ins for the parts that need R, for the harnesses that run without
// it: messages are formatted and dropped. Jobs for R's main thread are never
// handed over, as if R never came back to its prompt.
#include <cstdarg>
#include <cstdio>

#include "core/console.h"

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
