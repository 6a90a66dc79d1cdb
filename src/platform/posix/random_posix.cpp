// Random bytes on POSIX: getrandom where the system has it, else (or when
// it fails, as in a sandbox that forbids it) /dev/urandom.
#include "platform/random_api.h"
#include "platform/posix/posix_features.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#if TESSEL_HAVE_GETRANDOM
#include <sys/random.h>
#endif

namespace {

// Reads `size` bytes with `read_some`, which returns what one call gave.
template <class Read>
bool read_all(unsigned char* out, std::size_t size, Read read_some) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = read_some(out + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool from_urandom(unsigned char* out, std::size_t size) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool read = read_all(out, size, [fd](unsigned char* at, std::size_t left) {
        return ::read(fd, at, left);
    });
    ::close(fd);
    return read;
}

}  // namespace

bool random_bytes(unsigned char* out, std::size_t size) {
#if TESSEL_HAVE_GETRANDOM
    if (read_all(out, size, [](unsigned char* at, std::size_t left) {
            return ::getrandom(at, left, 0);
        }))
        return true;
#endif
    return from_urandom(out, size);
}
