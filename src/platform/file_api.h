// Rewriting an exchange file in place. Opening with truncation flushes the
// old data on some file systems and costs far more than writing the new bytes
// over the old ones and cutting the file to its new length; the result is the
// same file content.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::intptr_t exchange_handle;
constexpr exchange_handle NO_FILE = -1;

// Opens (creating when needed) for writing, without truncating yet.
exchange_handle file_open_for_rewrite(const char* path);
// Makes the file hold exactly `length` bytes of text (line ends as the
// platform's text files have them). Returns false when a write failed.
bool file_replace_contents(exchange_handle file, const char* data,
                           std::size_t length);
void file_close(exchange_handle file);
// Whether `path` still names the file that `file` has open: false once it
// was deleted, renamed away or replaced by another file.
bool file_is_at_path(exchange_handle file, const char* path);
