// Messages to R's consoles. R may be printed to from its main thread only:
// messages that arise on the listener thread are queued and printed by the
// main thread, in order, the next time it runs the library's event callback.
// While R is busy the queue is bounded (core/console_queue.h): a message
// repeated in a row is printed once with a line that counts the repeats, and
// what did not fit is counted in one line at the end.
#pragma once

// R's error console (REprintf) and output console (Rprintf).
void tessel_print_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void tessel_print_output(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Prints what the listener queued. Main thread only.
void tessel_console_flush();
