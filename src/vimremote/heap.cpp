#include "vimremote/heap.h"

#include <cstdlib>

void* heap_zeroed(std::size_t count, std::size_t size) { return std::calloc(count, size); }
