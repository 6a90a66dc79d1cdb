// Exchange files. A file Vim may read while R writes it is written whole to
// a new temporary beside it (readable and writable by the user alone) and
// renamed over it, so a reader sees the old file or the new one, never a
// mix. Nothing already at a target name is opened or followed: the rename
// replaces a symlink or FIFO itself, and what it cannot replace (a
// directory, another user's file in a sticky directory) fails the write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef std::intptr_t exchange_handle;
constexpr exchange_handle NO_FILE = -1;

// How line feeds reach the file: as the platform's text files have them
// (CR LF on Windows), or byte for byte.
enum class LineEnds { text, as_given };

// A temporary being filled, to be renamed over its target.
struct FileReplacement {
    exchange_handle file = NO_FILE;
    std::string temporary;
};

// Creates a new empty temporary in the directory of `target`.
FileReplacement file_begin_replacement(const char* target);
// Writes `length` bytes to the temporary, closes it and renames it over
// `target`. False when a step failed; the temporary is gone either way.
bool file_finish_replacement(FileReplacement& replacement, const char* target,
                             const char* data, std::size_t length, LineEnds ends);
// Closes and removes a temporary that was not finished (nothing when none).
void file_abandon_replacement(FileReplacement& replacement);

// Makes `path` a new empty file of the user's alone (a temporary renamed over
// whatever the name held) and returns it open for writing.
exchange_handle file_create_private(const char* path);
// Writes over the open file in place and cuts it to `length` bytes of text.
// False when a write failed.
bool file_replace_contents(exchange_handle file, const char* data, std::size_t length);
void file_close(exchange_handle file);
// Whether `path` still names the file that `file` has open, as a regular
// file of the user's with no other name: false once it was deleted, renamed
// away, replaced or linked elsewhere.
bool file_is_at_path(exchange_handle file, const char* path);

// Removes the temporaries in `dir` that a process no longer running left.
void file_remove_stale_temporaries(const char* dir);
// Whether `dir` belongs to the user and no one else may write in it.
bool file_directory_is_private(const char* dir);
// The bytes free for the user on the file system of `dir`; -1 when they
// cannot be read.
long long file_free_bytes(const char* dir);
