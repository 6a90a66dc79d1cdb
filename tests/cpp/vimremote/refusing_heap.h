// The heap that the C++ tests link in place of src/vimremote/heap.cpp: the
// same calloc, which refuses every request while it is told to, so that the
// messaging layer's failure paths can be exercised.
#pragma once

#include "vimremote/heap.h"

void heap_set_refusing(bool refusing);
