/*
 * Both allocators go through heap_zeroed, so one atomic switch makes zeroed blocks and text copies
 * fail alike.
 */
#include "vimremote/heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

static std::atomic<bool> refusing{false};

void* heap_zeroed(std::size_t count, std::size_t size) {
    if (refusing.load()) return nullptr;
    return std::calloc(count, size);
}

char* heap_copy_text(const void* bytes, std::size_t size) {
    if (bytes == nullptr) return nullptr;
    const void* zero = std::memchr(bytes, 0, size);
    std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) -
                                        static_cast<const char*>(bytes))
             : size;
    // The extra byte is already zero and ends the copy: two bytes "ab" without a zero allocate 3.
    char* copy = static_cast<char*>(heap_zeroed(length + 1, 1));
    if (copy != nullptr) std::memcpy(copy, bytes, length);
    return copy;
}

void heap_set_refusing(bool value) { refusing.store(value); }
