/*
 * While a shared atomic switch is on, allocation returns null; otherwise it is plain calloc.
 */
#include "refusing_heap.h"

#include <atomic>
#include <cstdlib>

static std::atomic<bool> refusing{false};

void* heap_zeroed(std::size_t count, std::size_t size) {
    if (refusing.load()) return nullptr;
    return std::calloc(count, size);
}

void heap_set_refusing(bool value) { refusing.store(value); }
