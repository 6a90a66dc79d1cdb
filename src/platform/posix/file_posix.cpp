// Exchange files on POSIX, every one named inside the open exchange
// directory: temporaries made O_EXCL with mode 0600 (as mkstemp makes them)
// and renamed over their targets with renameat; the evaluation reply file is
// written over in place while it is still the one we made.
#include "platform/file_api.h"
#include "platform/posix/posix_features.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Temporaries are named ".tessel-<pid>-XXXXXX", so that one left by a crash
// is known for ours and its process can be asked after.
constexpr const char TEMPORARY_PREFIX[] = ".tessel-";
// This bounds the name draws of one replacement; with six random characters after the pid, a
// second draw is already rare.
constexpr int TEMPORARY_TRIES = 100;

int fd_of(const ExchangeDirectory& dir) { return static_cast<int>(dir.handle); }

// Six letters or digits, as mkstemp draws them.
std::string random_suffix() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread needs no lock. The pid in the temporary's name keeps a forked
    // child, which inherits the generator's state, from making the same names as its parent.
    thread_local std::mt19937_64 draw(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
    std::string suffix(6, 'X');
    // The -1 leaves out the string's closing NUL, so the index runs from 0 to 61.
    for (char& c : suffix) c = letters[draw() % (sizeof letters - 1)];
    return suffix;
}

// Writes from offset 0 with pwrite, so the descriptor's own offset neither matters nor moves and
// the same open file can be written over again. A short write is carried on: with 4 of 10 bytes
// done, the next call writes 6 at offset 4. A write of 0 bytes counts as failure, since repeating
// it might never end.
bool write_all(int fd, const char* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, data + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Both names are looked up in the same open directory. When the rename fails the temporary is
// removed here, so callers have nothing left to unlink.
bool rename_over(const ExchangeDirectory& dir, const std::string& temporary, const char* target) {
    if (::renameat(fd_of(dir), temporary.c_str(), fd_of(dir), target) == 0) return true;
    ::unlinkat(fd_of(dir), temporary.c_str(), 0);
    return false;
}

// A process id from a temporary's name, 0 when the name has none.
pid_t temporary_owner(const char* name) {
    if (std::strncmp(name, TEMPORARY_PREFIX, sizeof TEMPORARY_PREFIX - 1) != 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(name + sizeof TEMPORARY_PREFIX - 1, &end, 10);
    // ".tessel-4711-Ab3dEf" gives 4711, as the number must end at a dash. Zero and negative
    // numbers are refused because kill would take them for process groups.
    return end != nullptr && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool process_gone(pid_t pid) {
    // Signal 0 delivers nothing and just asks whether the process exists; a failure other than
    // ESRCH, such as EPERM, means that it lives. Our own pid counts as gone, so a cleanup run
    // while this process has a replacement open would take that temporary too.
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

// The parts of the absolute path of `path`, "." and empty parts left out.
std::vector<std::string> path_parts(const char* path) {
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        std::vector<char> here(4096);
        if (::getcwd(here.data(), here.size()) == nullptr) return {};
        full = std::string(here.data()) + "/" + full;
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at < full.size()) {
        std::size_t slash = full.find('/', at);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(at, slash - at);
        // "/tmp//a/./b" gives "tmp", "a", "b". A ".." is kept as a part, and is later looked up
        // from the directory reached so far.
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

// What a part of the path is, when it is at fault; `last` is the exchange
// directory itself, in which others may write (they only ever plant names
// there, which tessel never follows).
DirectoryFault fault_of(const struct stat& part, bool last) {
    // The link test works because the caller's fstatat does not follow links.
    if (S_ISLNK(part.st_mode)) return DirectoryFault::symlink;
    if (!S_ISDIR(part.st_mode)) return DirectoryFault::not_a_directory;
    if (part.st_uid != ::geteuid() && part.st_uid != 0) return DirectoryFault::foreign;
    bool others_write = (part.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // With the sticky bit, others cannot rename or remove entries they do not own: mode 1777
    // passes on the way, 0777 does not.
    if (!last && others_write && (part.st_mode & S_ISVTX) == 0) return DirectoryFault::open_to_others;
    return DirectoryFault::none;
}

}  // namespace

// Walks down from the root holding one open directory at a time, and checks each part before
// stepping into it. On a fault `dir` is left closed and the result names the part reached.
DirectoryCheck file_open_directory(const char* path, ExchangeDirectory& dir) {
    // `dir` must hold an open handle or NO_FILE on entry, because whatever it holds is closed
    // first.
    file_close_directory(dir);
    DirectoryCheck check;
    std::vector<std::string> parts = path_parts(path);
    // Directories on the way are opened just to look up the next part; the last one, or the root
    // when there are no parts, is opened for reading.
    int at = ::open("/", (parts.empty() ? O_RDONLY : TESSEL_DIRECTORY_SEARCH) | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t i = 0; i < parts.size() && at >= 0; ++i) {
        check.where += "/" + parts[i];
        bool last = i + 1 == parts.size();
        check.itself = last;
        struct stat part;
        // A failure here reports `missing`, which `check.fault` holds at the start of each round.
        if (::fstatat(at, parts[i].c_str(), &part, AT_SYMLINK_NOFOLLOW) != 0) {
            ::close(at);
            return check;
        }
        check.fault = fault_of(part, last);
        check.owner = static_cast<long>(part.st_uid);
        int next = -1;
        if (check.fault == DirectoryFault::none)
            next = ::openat(at, parts[i].c_str(),
                            (last ? O_RDONLY : TESSEL_DIRECTORY_SEARCH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        if (check.fault != DirectoryFault::none) return check;
        // What was opened must be what was looked at.
        struct stat opened;
        // The name could be given to something else between fstatat and openat; device and inode
        // together tell whether it was.
        if (next >= 0 && (::fstat(next, &opened) != 0 || opened.st_dev != part.st_dev ||
                          opened.st_ino != part.st_ino)) {
            ::close(next);
            next = -1;
        }
        // Serves two cases: if the open failed, the loop ends and this is the answer for the
        // current part; otherwise it is the preset for the next part's lookup.
        check.fault = DirectoryFault::missing;
        at = next;
    }
    if (at < 0) return check;
    check = DirectoryCheck{DirectoryFault::none, "", false, 0};
    dir.handle = at;
    dir.path = path;
    return check;
}

void file_split_path(const char* path, std::string& dir, std::string& name) {
    const char* slash = std::strrchr(path, '/');
    // "a/b.txt" gives "a" and "b.txt", "/b.txt" gives "/" and "b.txt", and "a/" gives "a" and an
    // empty name.
    dir = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash - path);
    name = slash == nullptr ? path : slash + 1;
}

void file_close_directory(ExchangeDirectory& dir) {
    if (dir.handle != NO_FILE) ::close(fd_of(dir));
    dir.handle = NO_FILE;
    dir.path.clear();
}

bool file_directory_removed(const ExchangeDirectory& dir) {
    struct stat status;
    // A removed directory that is still open has a link count of 0. A closed one, or one that
    // cannot be asked, counts as removed too.
    return dir.handle == NO_FILE || ::fstat(fd_of(dir), &status) != 0 || status.st_nlink == 0;
}

FileReplacement file_begin_replacement(const ExchangeDirectory& dir, const char* name) {
    FileReplacement replacement;
    if (dir.handle == NO_FILE) return replacement;
    std::string base = std::string(TEMPORARY_PREFIX) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < TEMPORARY_TRIES; ++attempt) {
        std::string temporary = base + random_suffix();
        int fd = ::openat(fd_of(dir), temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            replacement.file = fd;
            // Just the address is kept, so the ExchangeDirectory object must stay in place, as
            // well as open, until the replacement ends.
            replacement.directory = &dir;
            replacement.temporary = temporary;
            replacement.target = name;
            return replacement;
        }
        // Another name helps only when this one was taken; other errors would come back on each
        // try.
        if (errno != EEXIST) break;
    }
    return replacement;
}

bool file_finish_replacement(FileReplacement& replacement, const char* data, std::size_t length,
                             LineEnds) {
    if (replacement.file == NO_FILE) return false;
    bool written = write_all(static_cast<int>(replacement.file), data, length);
    // The close stands left of && so that it runs even after a failed write. Its result counts
    // because some file systems report a write error only then.
    written = ::close(static_cast<int>(replacement.file)) == 0 && written;
    replacement.file = NO_FILE;
    const ExchangeDirectory& dir = *replacement.directory;
    // Without the rename the target keeps its old contents.
    if (!written) {
        ::unlinkat(fd_of(dir), replacement.temporary.c_str(), 0);
        return false;
    }
    return rename_over(dir, replacement.temporary, replacement.target.c_str());
}

void file_abandon_replacement(FileReplacement& replacement) {
    if (replacement.file == NO_FILE) return;
    ::close(static_cast<int>(replacement.file));
    ::unlinkat(fd_of(*replacement.directory), replacement.temporary.c_str(), 0);
    replacement.file = NO_FILE;
}

exchange_handle file_create_private(const ExchangeDirectory& dir, const char* name) {
    FileReplacement replacement = file_begin_replacement(dir, name);
    if (replacement.file == NO_FILE) return NO_FILE;
    // The descriptor follows the file and not its name, so it stays valid after the rename. The
    // caller then owns it and ends it with file_close.
    if (rename_over(dir, replacement.temporary, name)) return replacement.file;
    ::close(static_cast<int>(replacement.file));
    return NO_FILE;
}

bool file_replace_contents(exchange_handle file, const char* data, std::size_t length) {
    int fd = static_cast<int>(file);
    if (!write_all(fd, data, length)) return false;
    // Cutting a file to the length it already has costs more than the
    // write itself on ext4; only a longer file is cut.
    struct stat status;
    // Writing 40 bytes over a file of 100 leaves its size at 100, so it is cut; 100 over 40 has
    // grown it to exactly 100 and returns here. If fstat fails, ftruncate decides.
    if (::fstat(fd, &status) == 0 && status.st_size <= static_cast<off_t>(length))
        return true;
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

void file_close(exchange_handle file) {
    if (file != NO_FILE) ::close(static_cast<int>(file));
}

bool file_is_at_path(exchange_handle file, const ExchangeDirectory& dir, const char* name) {
    struct stat open_file, at_path;
    return dir.handle != NO_FILE && ::fstat(static_cast<int>(file), &open_file) == 0 &&
           ::fstatat(fd_of(dir), name, &at_path, AT_SYMLINK_NOFOLLOW) == 0 &&
           open_file.st_dev == at_path.st_dev && open_file.st_ino == at_path.st_ino &&
           S_ISREG(at_path.st_mode) && at_path.st_uid == ::geteuid() && at_path.st_nlink == 1;
}

std::vector<std::string> file_names(const ExchangeDirectory& dir, const char* prefix) {
    std::vector<std::string> names;
    if (dir.handle == NO_FILE) return names;
    // A listing of its own: reading the directory moves the offset of the
    // descriptor it reads.
    int copy = ::openat(fd_of(dir), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // On success the listing owns `copy` and closedir closes it; only when fdopendir fails must it
    // be closed by hand.
    DIR* listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
        if (copy >= 0) ::close(copy);
        return names;
    }
    std::size_t length = std::strlen(prefix);
    while (const dirent* entry = ::readdir(listing))
        if (std::strncmp(entry->d_name, prefix, length) == 0) names.push_back(entry->d_name);
    ::closedir(listing);
    return names;
}

bool file_read_private(const ExchangeDirectory& dir, const char* name, std::size_t limit,
                       PrivateFile& file) {
    if (dir.handle == NO_FILE) return false;
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the check
    // below then turns down.
    int fd = ::openat(fd_of(dir), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    // The open file is asked, not the name, so what is checked is what is read. Mode 0600 passes;
    // 0640 does not.
    bool private_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                        status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
    std::vector<char> text(limit);
    // A longer file yields its first `limit` bytes, without any sign that it was cut.
    ssize_t n = private_file ? ::read(fd, text.data(), limit) : -1;
    ::close(fd);
    if (n < 0) return false;
    file.text.assign(text.data(), static_cast<std::size_t>(n));
    timespec changed = posix::change_time(status);
    file.changed = static_cast<double>(changed.tv_sec) + changed.tv_nsec / 1e9;
    return true;
}

void file_remove_private(const ExchangeDirectory& dir, const char* name) {
    struct stat status;
    if (dir.handle != NO_FILE &&
        ::fstatat(fd_of(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == ::geteuid())
        ::unlinkat(fd_of(dir), name, 0);
}

void file_remove_stale_temporaries(const ExchangeDirectory& dir) {
    // The names are collected and the listing closed before the first removal, so the directory
    // does not change while it is read.
    for (const std::string& name : file_names(dir, TEMPORARY_PREFIX)) {
        pid_t owner = temporary_owner(name.c_str());
        // A name without a readable pid gives 0 and is left alone.
        if (owner != 0 && process_gone(owner)) file_remove_private(dir, name.c_str());
    }
}

bool file_directory_is_private(const char* dir) {
    struct stat status;
    if (::stat(dir, &status) != 0) return true;  // its absence shows elsewhere
    // Stricter than the check for opening: root's ownership does not pass, and the sticky bit
    // excuses nothing.
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

long long file_free_bytes(const char* dir) {
    struct statvfs status;
    if (::statvfs(dir, &status) != 0) return -1;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000. Widening both first keeps the product from overflowing a narrower type.
    return static_cast<long long>(status.f_bavail) * static_cast<long long>(status.f_frsize);
}
