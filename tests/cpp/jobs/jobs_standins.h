// The test's side of the stand-ins (jobs_standins.cpp).
#pragma once

#include <atomic>

// Whether the stand-in for R reads as idle at top level.
extern std::atomic<bool> standin_top_level;

// Main thread: waits up to timeout_ms for a wake-up and runs the callback
// as R's event loop would. True when it ran.
bool standin_pump(int timeout_ms);
