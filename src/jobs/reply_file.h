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
#include <string>

#include "platform/file_api.h"

// The file as the last evaluation made it: its path and, until it is
// closed, its open handle.
struct ReplyFile {
    std::string path;
    exchange_handle handle = NO_FILE;
};

// Whether `file` is open and still the file made at `path`. Changes nothing.
bool tessel_reply_file_current(const ReplyFile& file, const char* path);
// Closes `file` and makes the file at `path` anew; false when it cannot be
// made (with no directory there, `file` stays as it was).
bool tessel_reply_file_make(ReplyFile& file, const char* path);
// Writes `length` bytes of `text` as the file's whole content; false when the
// write failed.
bool tessel_reply_file_write(const ReplyFile& file, const char* text, std::size_t length);
// Closes it (Stop). A write that follows replaces the file whole.
void tessel_reply_file_close(ReplyFile& file);
