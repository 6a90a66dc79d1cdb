// Heap storage for the remote messaging layer. Everything handed out comes
// from the C runtime heap, so callers release it with free().
#pragma once

#include <cstddef>

// calloc(count, size); null when the heap refuses. Every request of the
// layer comes through here, so that the C++ tests link a heap that refuses
// on demand in place of this one (tests/cpp/vimremote/refusing_heap.h).
void* heap_zeroed(std::size_t count, std::size_t size);
