// A check for the functions that may run on R's main thread only. Debug
// builds (without NDEBUG, as the sanitizer and test builds are) stop the
// process with a message when one is called from another thread; release
// builds check nothing.
#pragma once

#ifdef NDEBUG
#define TESSEL_MAIN_THREAD_ONLY() ((void)0)
#else
#include <cstdio>
#include <cstdlib>

#include "platform/thread_api.h"

inline void tessel_check_main_thread(const char* function) {
    if (thread_is_main()) return;
    std::fprintf(stderr, "tessel: %s called off R's main thread\n", function);
    std::abort();
}
#define TESSEL_MAIN_THREAD_ONLY() tessel_check_main_thread(__func__)
#endif
