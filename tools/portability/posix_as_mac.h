// Read before each file of src/platform/posix (g++ -include), so that the
// POSIX layer compiles as on a system that has only what POSIX and macOS
// provide: the system's headers come first (a name poisoned before them
// would break glibc's own), then the Linux macros go, the Linux-only names
// are poisoned, and the project's feature macros are set as a Mac has them.
// Any Linux-only name used outside a feature test then fails the build.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#undef __linux__
#undef __linux
#undef linux
#undef __gnu_linux__
#undef SOCK_NONBLOCK
#undef SOCK_CLOEXEC
#undef MSG_NOSIGNAL
#undef SO_PEERCRED
#undef SIOCOUTQ
#undef SIOCINQ
#undef AF_NETLINK
#undef PF_NETLINK
#undef O_PATH

#pragma GCC poison accept4 pipe2 dup3 SOCK_NONBLOCK SOCK_CLOEXEC MSG_NOSIGNAL
#pragma GCC poison SIOCOUTQ SIOCINQ st_ctim SO_PEERCRED ucred
#pragma GCC poison O_PATH getrandom
#pragma GCC poison AF_NETLINK PF_NETLINK NETLINK_SOCK_DIAG nlmsghdr nlmsgerr
#pragma GCC poison inet_diag_req_v2 inet_diag_msg SOCK_DIAG_BY_FAMILY
#pragma GCC poison NLMSG_DATA NLMSG_OK NLMSG_LENGTH NLM_F_REQUEST INET_DIAG_NOCOOKIE
#pragma GCC poison timerfd_create timerfd_settime TFD_NONBLOCK TFD_CLOEXEC

#define TESSEL_HAVE_SOCK_FLAGS 0
#define TESSEL_HAVE_ACCEPT4 0
#define TESSEL_HAVE_MSG_NOSIGNAL 0
#define TESSEL_HAVE_SO_NOSIGPIPE 1
#define TESSEL_HAVE_ST_CTIM 0
#define TESSEL_HAVE_ST_CTIMESPEC 0
#define TESSEL_HAVE_SIOCOUTQ 0
#define TESSEL_HAVE_SO_PEERCRED 0
#define TESSEL_HAVE_GETPEEREID 1
#define TESSEL_HAVE_SOCK_DIAG 0
#define TESSEL_HAVE_PROC_EXE 0
#define TESSEL_HAVE_ABSTRACT_SOCKETS 0
#define TESSEL_HAVE_TIMERFD 0
#define TESSEL_DIRECTORY_SEARCH O_RDONLY
#define TESSEL_HAVE_GETRANDOM 0

// What macOS declares and glibc does not, with macOS's values (the check
// only compiles). macOS's stat has st_ctimespec, which glibc's cannot
// stand in for: the seconds-only change time is compiled instead.
#define SO_NOSIGPIPE 0x1022
#define SOL_LOCAL 0
#define LOCAL_PEERPID 0x002
extern "C" int getpeereid(int, uid_t*, gid_t*);
