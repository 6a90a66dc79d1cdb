// Exchange files on POSIX: temporaries from mkstemp (mode 0600, O_EXCL)
// renamed over their targets; the evaluation reply file is written over in
// place while it is still the one we made.
#include "platform/file_api.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Temporaries are named ".tessel-<pid>-XXXXXX", so that one left by a crash
// is known for ours and its process can be asked after.
constexpr const char TEMPORARY_PREFIX[] = ".tessel-";

std::string directory_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return ".";
    if (slash == path) return "/";
    return std::string(path, slash - path);
}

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

bool rename_over(const std::string& temporary, const char* target) {
    if (::rename(temporary.c_str(), target) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

// A process id from a temporary's name, 0 when the name has none.
pid_t temporary_owner(const char* name) {
    if (std::strncmp(name, TEMPORARY_PREFIX, sizeof TEMPORARY_PREFIX - 1) != 0) return 0;
    char* end = nullptr;
    long pid = std::strtol(name + sizeof TEMPORARY_PREFIX - 1, &end, 10);
    return end != nullptr && *end == '-' && pid > 0 ? static_cast<pid_t>(pid) : 0;
}

bool process_gone(pid_t pid) {
    return pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH);
}

}  // namespace

FileReplacement file_begin_replacement(const char* target) {
    FileReplacement replacement;
    std::string name = directory_of(target) + "/" + TEMPORARY_PREFIX +
                       std::to_string(::getpid()) + "-XXXXXX";
    // mkstemp creates it O_EXCL with mode 0600, whatever the umask.
    int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return replacement;
    replacement.file = fd;
    replacement.temporary = name;
    return replacement;
}

bool file_finish_replacement(FileReplacement& replacement, const char* target,
                             const char* data, std::size_t length, LineEnds) {
    if (replacement.file == NO_FILE) return false;
    bool written = write_all(static_cast<int>(replacement.file), data, length);
    written = ::close(static_cast<int>(replacement.file)) == 0 && written;
    replacement.file = NO_FILE;
    if (!written) {
        ::unlink(replacement.temporary.c_str());
        return false;
    }
    return rename_over(replacement.temporary, target);
}

void file_abandon_replacement(FileReplacement& replacement) {
    if (replacement.file == NO_FILE) return;
    ::close(static_cast<int>(replacement.file));
    ::unlink(replacement.temporary.c_str());
    replacement.file = NO_FILE;
}

exchange_handle file_create_private(const char* path) {
    FileReplacement replacement = file_begin_replacement(path);
    if (replacement.file == NO_FILE) return NO_FILE;
    if (rename_over(replacement.temporary, path)) return replacement.file;
    ::close(static_cast<int>(replacement.file));
    return NO_FILE;
}

bool file_replace_contents(exchange_handle file, const char* data, std::size_t length) {
    int fd = static_cast<int>(file);
    if (!write_all(fd, data, length)) return false;
    // Cutting a file to the length it already has costs more than the
    // write itself on ext4; only a longer file is cut.
    struct stat status;
    if (::fstat(fd, &status) == 0 && status.st_size <= static_cast<off_t>(length))
        return true;
    return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

void file_close(exchange_handle file) {
    if (file != NO_FILE) ::close(static_cast<int>(file));
}

bool file_is_at_path(exchange_handle file, const char* path) {
    struct stat open_file, at_path;
    return ::fstat(static_cast<int>(file), &open_file) == 0 &&
           ::lstat(path, &at_path) == 0 && open_file.st_dev == at_path.st_dev &&
           open_file.st_ino == at_path.st_ino && S_ISREG(at_path.st_mode) &&
           at_path.st_uid == ::geteuid() && at_path.st_nlink == 1;
}

void file_remove_stale_temporaries(const char* dir) {
    DIR* listing = ::opendir(dir);
    if (listing == nullptr) return;
    std::string base = std::string(dir) + "/";
    while (const dirent* entry = ::readdir(listing)) {
        pid_t owner = temporary_owner(entry->d_name);
        if (owner == 0 || !process_gone(owner)) continue;
        std::string path = base + entry->d_name;
        struct stat status;
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(listing);
}

bool file_directory_is_private(const char* dir) {
    struct stat status;
    if (::stat(dir, &status) != 0) return true;  // its absence shows elsewhere
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

long long file_free_bytes(const char* dir) {
    struct statvfs status;
    if (::statvfs(dir, &status) != 0) return -1;
    return static_cast<long long>(status.f_bavail) * static_cast<long long>(status.f_frsize);
}
