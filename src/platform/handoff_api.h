// Waking R's main thread. The platform registers a callback with R's event
// loop (an input handler on a pipe, or a hidden window's message) that runs
// `run(context)` on the main thread the next time R processes events.
//
// The event source is one per process: any thread wakes it (the console's
// queue too) without holding anything of the link.
#pragma once

typedef void (*main_thread_callback)(void* context);

// Installs the event source; returns false when it could not be made.
bool handoff_install(main_thread_callback run, void* context);
// Removes it; pending wake-ups are dropped.
void handoff_remove();
// Asks R's main thread to call the callback soon. Safe from any thread.
void handoff_wake();
// Called by the callback before it does its work: consumes the wake-ups.
void handoff_consume();
