// Heap storage for the remote messaging layer. Everything handed out comes
// from the C runtime heap, so callers release it with free().
#pragma once

#include <cstddef>

// calloc(count, size); null when the heap refuses.
void* heap_zeroed(std::size_t count, std::size_t size);

// A terminated copy of the text in `bytes`: at most `size` bytes, up to the
// first zero among them. A received text need not carry its terminating zero,
// so nothing past `size` is read. Null when `bytes` is null or the heap refuses.
char* heap_copy_text(const void* bytes, std::size_t size);

// Makes every request fail while set, so that the failure paths can be
// exercised.
void heap_set_refusing(bool refusing);
