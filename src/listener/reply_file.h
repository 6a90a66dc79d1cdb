// The evaluation reply file, kept open from one evaluation to the next while
// it is still the file at its path: a file renamed over it, or its deletion,
// makes the next evaluation open the path anew. Each write replaces the whole
// content. Main thread only.
#pragma once

#include <cstddef>

// Makes the file at `path` ready to be written; false when it cannot be
// opened.
bool tessel_reply_file_ready(const char* path);
// Writes `length` bytes of `text` as the file's whole content; false when the
// write failed.
bool tessel_reply_file_write(const char* text, std::size_t length);
// Closes it (Stop). A write that follows opens the file for that write only.
void tessel_reply_file_close();
