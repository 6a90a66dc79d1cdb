// Single-character helpers exported for outside callers.
#pragma once

#include "platform/export.h"

extern "C" {
// The first position at or after p whose byte is neither a space nor a tab.
TESSEL_EXPORT char* skipwhite(const char* p);
// 1 for the codes of the ASCII hexadecimal digits, else 0.
TESSEL_EXPORT int vim_isxdigit(int c);
// The value of a hexadecimal digit; other values give c - 48, unchecked.
TESSEL_EXPORT int hex2nr(int c);
}
