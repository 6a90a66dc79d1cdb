// The calling process's resident memory, for the tests that bound what a
// flood of messages leaves behind.
#pragma once

#include <cstddef>

std::size_t resident_bytes();
