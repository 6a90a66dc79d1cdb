// Messages to R's consoles. R may be printed to from its main thread only:
// messages that arise on the listener thread are queued and printed by the
// main thread, in order, the next time it runs the library's event callback.
// While R is busy the queue is bounded (core/console_queue.h), and a message
// repeated in a row is printed once, then counted at most once a second
// while it goes on; what did not fit is counted in one line at the end.
#pragma once

#include <string>
#include <utility>
#include <vector>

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

// What attaching has to tell the user, kept for R to raise once Start has
// returned (Start is a .C entry, which cannot signal a condition): a
// warning, or a package startup message, so that suppressWarnings() and
// suppressPackageStartupMessages() silence it. The texts end with a newline.
// Any thread; a Start begins with none.
enum class AttachNote { message, warning };
void tessel_attach_note(AttachNote kind, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Hands over what was noted, in order, and forgets it.
std::vector<std::pair<AttachNote, std::string>> tessel_attach_notes_take();
