// Exchange files on POSIX: written over in place, then cut to length.
#include "platform/file_api.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

exchange_handle file_open_for_rewrite(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? NO_FILE : fd;
}

bool file_replace_contents(exchange_handle file, const char* data,
                           std::size_t length) {
    int fd = static_cast<int>(file);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd, data + done, length - done,
                             static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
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
           ::stat(path, &at_path) == 0 && open_file.st_dev == at_path.st_dev &&
           open_file.st_ino == at_path.st_ino;
}
