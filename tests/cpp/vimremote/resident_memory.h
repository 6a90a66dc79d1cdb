// The calling process's resident memory, for the tests that bound what a
// flood of messages leaves behind.
#pragma once

#include <cstddef>

std::size_t resident_bytes();

// False in a sanitizer build: its shadow memory and quarantine keep what the
// library frees resident, so a bound on resident memory measures the sanitizer.
constexpr bool resident_memory_is_measurable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}
