// Marks the entries and variables that the library exports under their own
// names; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#define TESSEL_EXPORT __declspec(dllexport)
#else
#define TESSEL_EXPORT __attribute__((visibility("default")))
#endif
