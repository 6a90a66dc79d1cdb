// Connecting to a Unix-domain stream socket with the check of the user who
// listens there.
#include "platform/posix/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/posix_features.h"

// The process that listens at the other end of `fd`: whether it runs as our
// user, and its pid where the system tells it (0 otherwise).
static bool peer_is_own_user(int fd, long& pid) {
    pid = 0;
#if TESSEL_HAVE_SO_PEERCRED
    ucred peer = {};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    pid = peer.pid;
    return peer.uid == geteuid();
#elif TESSEL_HAVE_GETPEEREID
#if defined(LOCAL_PEERPID)
    pid_t peer_pid = 0;
    socklen_t size = sizeof peer_pid;
    if (getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &peer_pid, &size) == 0) pid = peer_pid;
#endif
    uid_t uid = 0;
    gid_t gid = 0;
    return getpeereid(fd, &uid, &gid) == 0 && uid == geteuid();
#else
    (void)fd;
    return true;  // the system cannot tell the peer's user
#endif
}

int local_socket_connect(const std::string& path, LocalConnect& result, long& listener) {
    result = LocalConnect::unreachable;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = posix::open_socket(AF_UNIX, SOCK_STREAM, 0, posix::Blocking::no);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        if (peer_is_own_user(fd, listener)) {
            result = LocalConnect::connected;
            return fd;
        }
        result = LocalConnect::another_user;
    } else if (errno == EAGAIN) {
        // A full backlog: the server lives but takes no connection now.
        result = LocalConnect::busy;
    } else if (errno == ECONNREFUSED) {
        result = LocalConnect::nobody_listens;
    }
    close(fd);
    return -1;
}
