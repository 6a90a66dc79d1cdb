// Random bytes from the system's generator, for secrets: getrandom on
// Linux, /dev/urandom elsewhere on POSIX, BCryptGenRandom on Windows.
#pragma once

#include <cstddef>

// Fills `out` with `size` random bytes; false when the system gave none.
bool random_bytes(unsigned char* out, std::size_t size);
