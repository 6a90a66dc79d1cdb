// The evaluation reply file, kept open from one evaluation to the next while
// it is still the file we made at its path (a regular file of the user's,
// one link, the same device and inode). Anything else there (the file
// deleted, renamed away or replaced, a symlink, FIFO or hard link planted in
// its place) is never written through: the next evaluation makes the file
// anew, a temporary of mode 0600 renamed over the name, which replaces a
// symlink or FIFO itself and fails on what a rename cannot replace (a
// directory, another user's file in a sticky directory). Each write replaces
// the whole content. Main thread only.
#pragma once

#include <cstddef>

// Makes the file at `path` ready to be written; false when it cannot be
// made.
bool tessel_reply_file_ready(const char* path);
// Writes `length` bytes of `text` as the file's whole content; false when the
// write failed.
bool tessel_reply_file_write(const char* text, std::size_t length);
// Closes it (Stop). A write that follows replaces the file whole.
void tessel_reply_file_close();
