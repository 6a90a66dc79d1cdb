// A timer of R's event loop: calls a callback on R's main thread a while
// after it was set, the next time R processes events (at its prompt, during
// Sys.sleep), never while R computes. The notifications use it to read
// answers and tell what is owed while R sits idle. POSIX: a thread that
// sleeps until the time set and then wakes an R input handler through a
// pipe. Windows: a thread timer, whose message R's event loop dispatches.
#pragma once

typedef void (*timer_callback)();

// Installs the event source on the main thread; false when it could not be
// made.
bool timer_install(timer_callback run);
// Has the callback called once, about `delay_ms` from now at the latest
// (main thread): a time set before that comes sooner stays.
void timer_set(int delay_ms);
// Removes the event source (main thread); a call that was due is dropped.
void timer_remove();
