// Exchange files. A file Vim may read while R writes it is written whole to
// a new temporary beside it (readable and writable by the user alone) and
// renamed over it, so a reader sees the old file or the new one, never a
// mix. Nothing already at a target name is opened or followed: the rename
// replaces a symlink or FIFO itself, and what it cannot replace (a
// directory, another user's file in a sticky directory) fails the write.
//
// Every file is named inside an exchange directory opened once: on POSIX
// the directory is resolved when it is opened, one part of its path at a
// time, and every file is then made, renamed and checked through the open
// directory (openat, renameat), never through the path again. On Windows the
// directory is its path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::intptr_t exchange_handle;
constexpr exchange_handle NO_FILE = -1;

// How line feeds reach the file: as the platform's text files have them
// (CR LF on Windows), or byte for byte.
enum class LineEnds { text, as_given };

struct ExchangeDirectory {
    exchange_handle handle = NO_FILE;  // POSIX: the open directory
    std::string path;
};

// What opening an exchange directory found on its path. Only a directory
// that no other user can move or replace is opened: no part of the path may
// be a symbolic link or a directory that another user owns (root's aside,
// such as /tmp), nor one that others may write in without the sticky bit.
enum class DirectoryFault {
    none,
    missing,          // a part of the path is missing or cannot be searched
    not_a_directory,  // `where` is a file or something else
    symlink,          // `where` is a symbolic link, which its owner may point elsewhere
    foreign,          // `where` belongs to another user, `owner`, who may move what it holds
    open_to_others,   // others may write in `where`, and so move what it holds
};

struct DirectoryCheck {
    DirectoryFault fault = DirectoryFault::missing;
    std::string where;    // the part of the path at fault
    bool itself = false;  // that part is the exchange directory itself
    long owner = 0;       // foreign: its owner's uid
};

// The directory of `path` and the name in it ("." when the path has no
// directory).
void file_split_path(const char* path, std::string& dir, std::string& name);

// Opens the exchange directory at `path` into `dir` when no fault is found
// on the way.
DirectoryCheck file_open_directory(const char* path, ExchangeDirectory& dir);
void file_close_directory(ExchangeDirectory& dir);
// Whether the open directory was removed since it was opened.
bool file_directory_removed(const ExchangeDirectory& dir);

// A temporary being filled, to be renamed over its target in `directory`
// (which must stay open until it is finished or abandoned).
struct FileReplacement {
    exchange_handle file = NO_FILE;
    const ExchangeDirectory* directory = nullptr;
    std::string temporary;  // its name in the directory
    std::string target;
};

// Creates a new empty temporary in `dir`, to replace the file `name` there.
FileReplacement file_begin_replacement(const ExchangeDirectory& dir, const char* name);
// Writes `length` bytes to the temporary, closes it and renames it over its
// target. False when a step failed; the temporary is gone either way.
bool file_finish_replacement(FileReplacement& replacement, const char* data, std::size_t length,
                             LineEnds ends);
// Closes and removes a temporary that was not finished (nothing when none).
void file_abandon_replacement(FileReplacement& replacement);

// Makes `name` in `dir` a new empty file of the user's alone (a temporary
// renamed over whatever the name held) and returns it open for writing.
exchange_handle file_create_private(const ExchangeDirectory& dir, const char* name);
// Writes over the open file in place and cuts it to `length` bytes of text.
// False when a write failed.
bool file_replace_contents(exchange_handle file, const char* data, std::size_t length);
void file_close(exchange_handle file);
// Whether `name` in `dir` still names the file that `file` has open, as a
// regular file of the user's with no other name: false once it was deleted,
// renamed away, replaced or linked elsewhere.
bool file_is_at_path(exchange_handle file, const ExchangeDirectory& dir, const char* name);

// The names in `dir` that begin with `prefix`.
std::vector<std::string> file_names(const ExchangeDirectory& dir, const char* prefix);
// A file of the user's alone: its text (at most `limit` bytes) and when it
// was last changed (seconds since 1970).
struct PrivateFile {
    std::string text;
    double changed = 0;
};
// Reads `name` in `dir` when it is a regular file, not a link, that is the
// user's and that no one else may read or write (on Windows: a file, not a
// reparse point); false otherwise.
bool file_read_private(const ExchangeDirectory& dir, const char* name, std::size_t limit,
                       PrivateFile& file);
// Removes `name` in `dir` when it is a regular file of the user's.
void file_remove_private(const ExchangeDirectory& dir, const char* name);

// Removes the temporaries in `dir` that a process no longer running left.
void file_remove_stale_temporaries(const ExchangeDirectory& dir);
// Whether `dir` belongs to the user and no one else may write in it.
bool file_directory_is_private(const char* dir);
// The bytes free for the user on the file system of `dir`; -1 when they
// cannot be read.
long long file_free_bytes(const char* dir);
