// The listener thread: started once per Start, joined by Stop.
#pragma once

#include <cstdint>

typedef void (*thread_body)(void*);

// Starts `body(argument)` on a new thread; returns its handle, 0 on failure.
std::uintptr_t thread_start(thread_body body, void* argument);
// Waits for the thread to end and releases its handle.
void thread_join(std::uintptr_t handle);
// True on the thread that loaded the library (R's main thread).
bool thread_is_main();
void thread_remember_main();
