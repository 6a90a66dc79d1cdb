// One R object as Object Browser lines: its own line (prefix, type mark,
// "#", name, TAB, label) and, when it is an open list, data frame or S4
// object, the lines of its elements or slots beneath it. Main thread only.
#pragma once

#include <Rinternals.h>

#include <string>

constexpr int TESSEL_KEY_SIZE = 500;      // node keys keep at most 499 bytes
constexpr int TESSEL_PREFIX_SIZE = 128;   // prefixes keep at most 127 bytes

// Appends the object's lines to `out`. The caller keeps `value` protected.
void tessel_write_object(SEXP value, const char* name, const char* parent_key,
                         const char* prefix, std::string& out);
