// Messages to R's consoles. R may be printed to from its main thread only:
// messages that arise on the listener thread are queued and printed by the
// main thread, in order, the next time it runs the library's event callback.
// While R is busy the queue is bounded (core/console_queue.h), and a message
// repeated in a row is printed once, then counted at most once a second
// while it goes on; what did not fit is counted in one line at the end.
#pragma once

// R's error console (REprintf) and output console (Rprintf).
void tessel_print_error(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
void tessel_print_output(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Prints what the listener queued. Main thread only.
void tessel_console_flush();
// Milliseconds until the count of a message that went on repeating is due
// (0: now), -1 when none waits. The listener, whose messages they are, asks
// the main thread to flush then. Any thread.
int tessel_console_count_due_ms();
