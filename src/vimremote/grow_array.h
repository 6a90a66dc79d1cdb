// GrowArray: a zero-filled heap array of equal-sized items that grows on
// demand. The record's layout is part of the exported interface: outside
// callers hand their own records to these operations.
#pragma once

#include <cstdint>

#include "platform/export.h"

struct GrowArray {
    std::int32_t length;     // items in use
    std::int32_t capacity;   // items the storage holds
    std::int32_t item_size;  // bytes per item
    std::int32_t grow_step;  // least number of items a growth adds
    void* data;              // capacity * item_size bytes, or null
};

static_assert(sizeof(void*) != 4 || sizeof(GrowArray) == 20,
              "GrowArray is 20 bytes on the 32-bit platform");

extern "C" {
TESSEL_EXPORT void ga_init(GrowArray* array);
TESSEL_EXPORT void ga_init2(GrowArray* array, int item_size, int grow_step);
TESSEL_EXPORT void ga_clear(GrowArray* array);
// 1 when there is room for n more items, 0 when the storage could not grow.
TESSEL_EXPORT int ga_grow(GrowArray* array, int n);
// Byte arrays (item size 1): append the text without its zero, or one byte.
TESSEL_EXPORT void ga_concat(GrowArray* array, const char* text);
TESSEL_EXPORT void ga_append(GrowArray* array, int c);
}
