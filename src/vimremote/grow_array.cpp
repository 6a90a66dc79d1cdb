#include "vimremote/grow_array.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "vimremote/heap.h"

void ga_init(GrowArray* array) {
    array->length = 0;
    array->capacity = 0;
    array->data = nullptr;
}

void ga_init2(GrowArray* array, int item_size, int grow_step) {
    ga_init(array);
    array->item_size = item_size;
    array->grow_step = grow_step;
}

void ga_clear(GrowArray* array) {
    std::free(array->data);
    ga_init(array);
}

// Moves the items into new zero-filled storage of `capacity` items. Sizes
// that leave the signed 32-bit range are refused like a failed allocation.
static bool ga_reallocate(GrowArray* array, long long capacity) {
    long long bytes = capacity * array->item_size;
    if (capacity > INT_MAX || array->item_size < 0 || bytes > INT_MAX)
        return false;
    void* storage = heap_zeroed(static_cast<std::size_t>(bytes), 1);
    if (storage == nullptr) return false;
    if (array->data != nullptr) {
        std::memcpy(storage, array->data,
                    static_cast<std::size_t>(array->length) *
                        static_cast<std::size_t>(array->item_size));
        std::free(array->data);
    }
    array->capacity = static_cast<std::int32_t>(capacity);
    array->data = storage;
    return true;
}

// The new capacity is computed from the used length, not the old capacity.
static bool ga_make_room(GrowArray* array, long long n) {
    if (array->capacity - array->length >= n) return true;
    return ga_reallocate(array,
                         array->length + std::max<long long>(n, array->grow_step));
}

int ga_grow(GrowArray* array, int n) { return ga_make_room(array, n) ? 1 : 0; }

void ga_concat(GrowArray* array, const char* text) {
    std::size_t length = std::strlen(text);
    if (length == 0 || length > INT_MAX ||
        !ga_make_room(array, static_cast<long long>(length)))
        return;
    std::memcpy(static_cast<char*>(array->data) + array->length, text, length);
    array->length += static_cast<std::int32_t>(length);
}

// A grow step of 0 or less adds exactly one item, as the larger of 1 and
// the step does.
void ga_append(GrowArray* array, int c) {
    if (!ga_make_room(array, 1)) return;
    static_cast<unsigned char*>(array->data)[array->length] =
        static_cast<unsigned char>(c & 0xFF);
    array->length += 1;
}
