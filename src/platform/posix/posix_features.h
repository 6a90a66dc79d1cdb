// What the POSIX layer uses beyond POSIX, each behind a macro of ours that
// the system's own macros decide (1 present, 0 absent), and the helpers that
// do the same work where the system lacks it. Linux has every one; macOS and
// the BSDs have some. A build may set the macros beforehand: the portability
// check (tools/portability) sets them as a Mac has them.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>

#if !defined(TESSEL_HAVE_SIOCOUTQ) && defined(__linux__)
#include <linux/sockios.h>
#endif

// socket(2) takes SOCK_NONBLOCK and SOCK_CLOEXEC (Linux and the BSDs; not
// macOS), and accept4 comes with them.
#ifndef TESSEL_HAVE_SOCK_FLAGS
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
#define TESSEL_HAVE_SOCK_FLAGS 1
#else
#define TESSEL_HAVE_SOCK_FLAGS 0
#endif
#endif

#ifndef TESSEL_HAVE_ACCEPT4
#define TESSEL_HAVE_ACCEPT4 TESSEL_HAVE_SOCK_FLAGS
#endif

// A send that raises no SIGPIPE: the flag of each send, or the socket
// option set once (macOS).
#ifndef TESSEL_HAVE_MSG_NOSIGNAL
#if defined(MSG_NOSIGNAL)
#define TESSEL_HAVE_MSG_NOSIGNAL 1
#else
#define TESSEL_HAVE_MSG_NOSIGNAL 0
#endif
#endif

#ifndef TESSEL_HAVE_SO_NOSIGPIPE
#if defined(SO_NOSIGPIPE)
#define TESSEL_HAVE_SO_NOSIGPIPE 1
#else
#define TESSEL_HAVE_SO_NOSIGPIPE 0
#endif
#endif

#if !TESSEL_HAVE_MSG_NOSIGNAL && !TESSEL_HAVE_SO_NOSIGPIPE
#error "the system has no send without SIGPIPE (MSG_NOSIGNAL or SO_NOSIGPIPE)"
#endif

// A stat's change time to the nanosecond: st_ctim (POSIX.1-2008, Linux and
// the BSDs), st_ctimespec (macOS); else whole seconds.
#ifndef TESSEL_HAVE_ST_CTIMESPEC
#if defined(__APPLE__)
#define TESSEL_HAVE_ST_CTIMESPEC 1
#else
#define TESSEL_HAVE_ST_CTIMESPEC 0
#endif
#endif

#ifndef TESSEL_HAVE_ST_CTIM
#if !TESSEL_HAVE_ST_CTIMESPEC && defined(_POSIX_VERSION) && _POSIX_VERSION >= 200809L
#define TESSEL_HAVE_ST_CTIM 1
#else
#define TESSEL_HAVE_ST_CTIM 0
#endif
#endif

// How many bytes sent on a socket its peer has not read yet (Linux).
#ifndef TESSEL_HAVE_SIOCOUTQ
#if defined(SIOCOUTQ)
#define TESSEL_HAVE_SIOCOUTQ 1
#else
#define TESSEL_HAVE_SIOCOUTQ 0
#endif
#endif

// The user and pid of a Unix socket's peer: Linux's SO_PEERCRED (OpenBSD's
// has another struct), else getpeereid (macOS and the BSDs) with the pid
// where LOCAL_PEERPID tells it (macOS).
#ifndef TESSEL_HAVE_SO_PEERCRED
#if defined(SO_PEERCRED) && defined(__linux__)
#define TESSEL_HAVE_SO_PEERCRED 1
#else
#define TESSEL_HAVE_SO_PEERCRED 0
#endif
#endif

#ifndef TESSEL_HAVE_GETPEEREID
#if defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || \
    defined(__NetBSD__) || defined(__DragonFly__)
#define TESSEL_HAVE_GETPEEREID 1
#else
#define TESSEL_HAVE_GETPEEREID 0
#endif
#endif

// Linux only: the owner of a UDP socket by netlink's sock_diag, the program
// of a process in /proc/<pid>/exe, and Unix sockets in the abstract
// namespace (where the X server listens first).
#ifndef TESSEL_HAVE_SOCK_DIAG
#if defined(__linux__)
#define TESSEL_HAVE_SOCK_DIAG 1
#else
#define TESSEL_HAVE_SOCK_DIAG 0
#endif
#endif

#ifndef TESSEL_HAVE_PROC_EXE
#if defined(__linux__)
#define TESSEL_HAVE_PROC_EXE 1
#else
#define TESSEL_HAVE_PROC_EXE 0
#endif
#endif

#ifndef TESSEL_HAVE_ABSTRACT_SOCKETS
#if defined(__linux__)
#define TESSEL_HAVE_ABSTRACT_SOCKETS 1
#else
#define TESSEL_HAVE_ABSTRACT_SOCKETS 0
#endif
#endif

// A timer that is a file descriptor, readable when it fires (Linux's
// timerfd); elsewhere a thread stands in for it.
#ifndef TESSEL_HAVE_TIMERFD
#if defined(__linux__)
#define TESSEL_HAVE_TIMERFD 1
#else
#define TESSEL_HAVE_TIMERFD 0
#endif
#endif

// Random bytes without a file: getrandom (Linux, glibc 2.25 and later).
#if !defined(TESSEL_HAVE_GETRANDOM)
#if defined(__linux__)
#define TESSEL_HAVE_GETRANDOM 1
#else
#define TESSEL_HAVE_GETRANDOM 0
#endif
#endif

// Opening a directory only to look up names in it, which needs no right to
// read it: O_SEARCH (POSIX.1-2008; macOS, the BSDs), O_PATH on Linux, else
// an ordinary read.
#if !defined(TESSEL_DIRECTORY_SEARCH)
#if defined(O_SEARCH)
#define TESSEL_DIRECTORY_SEARCH O_SEARCH
#elif defined(O_PATH)
#define TESSEL_DIRECTORY_SEARCH O_PATH
#else
#define TESSEL_DIRECTORY_SEARCH O_RDONLY
#endif
#endif

namespace posix {

inline void set_close_on_exec(int fd) { fcntl(fd, F_SETFD, FD_CLOEXEC); }

inline void set_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Where each send cannot say it, the socket itself never raises SIGPIPE.
inline void set_no_sigpipe(int fd) {
#if !TESSEL_HAVE_MSG_NOSIGNAL
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#else
    (void)fd;
#endif
}

enum class Blocking { yes, no };

// A socket closed on exec whose sends raise no SIGPIPE (posix::send), and
// non-blocking unless asked otherwise; -1 when none is made.
inline int open_socket(int domain, int type, int protocol, Blocking blocking) {
#if TESSEL_HAVE_SOCK_FLAGS
    type |= SOCK_CLOEXEC;
    if (blocking == Blocking::no) type |= SOCK_NONBLOCK;
    int fd = ::socket(domain, type, protocol);
#else
    int fd = ::socket(domain, type, protocol);
    if (fd < 0) return -1;
    set_close_on_exec(fd);
    if (blocking == Blocking::no) set_non_blocking(fd);
#endif
    if (fd >= 0) set_no_sigpipe(fd);
    return fd;
}

// A connection waiting on `listener`, non-blocking and closed on exec like
// open_socket's; -1 when none waits.
inline int accept_connection(int listener) {
#if TESSEL_HAVE_ACCEPT4
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return -1;
    set_close_on_exec(fd);
    set_non_blocking(fd);
#endif
    if (fd >= 0) set_no_sigpipe(fd);
    return fd;
}

// send(2) on a socket of open_socket or accept_connection, without SIGPIPE.
inline ssize_t send(int fd, const void* bytes, std::size_t size) {
#if TESSEL_HAVE_MSG_NOSIGNAL
    return ::send(fd, bytes, size, MSG_NOSIGNAL);
#else
    return ::send(fd, bytes, size, 0);
#endif
}

// When the file's status last changed.
inline timespec change_time(const struct stat& status) {
#if TESSEL_HAVE_ST_CTIM
    return status.st_ctim;
#elif TESSEL_HAVE_ST_CTIMESPEC
    return status.st_ctimespec;
#else
    timespec whole = {};
    whole.tv_sec = status.st_ctime;
    return whole;
#endif
}

}  // namespace posix
