/*
 * Classifies and converts single bytes by comparing ASCII ranges directly, so the results do not
 * depend on the C locale.
 */
#include "vimremote/char_helpers.h"

char* skipwhite(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return const_cast<char*>(p);
}

int vim_isxdigit(int c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
           (c >= 'a' && c <= 'f');
}

int hex2nr(int c) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - '0';
}
