// The stand-in's directory: where it is, that it is private, the id counter
// and the window entries.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/test_transport/standin_transport.h"
#include "platform/test_transport/window_standin.h"

namespace standin {

// Keeps window entries as files in one directory that several processes can share.
// message_directory chooses and checks that directory, next_id hands out numbers from a counter
// file, and entry_path turns a number into a file name. An entry names its queue, and
// read_live_window accepts it only while that queue's lock file is held. File locks and a rename
// keep processes from seeing each other's half-done work.
static std::string default_directory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset, here and for TMPDIR below.
    if (runtime != nullptr && runtime[0] != 0)
        return std::string(runtime) + "/tessel-windows";
    const char* temp = std::getenv("TMPDIR");
    // A temporary directory may be shared between users, so the name carries the user id to keep
    // theirs apart.
    std::string base = temp != nullptr && temp[0] != 0 ? temp : "/tmp";
    return base + "/tessel-windows-" + std::to_string(geteuid());
}

// A directory that is not ours or that others may enter is refused: anyone
// with access could send messages to our windows.
static bool is_private_directory(const std::string& path) {
    struct stat status;
    // lstat does not follow a symbolic link, so a link fails the directory test even when it
    // points to a directory. Mode 0755 leaves 055 under the mask and is refused; 0700 leaves 0.
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

bool message_directory(std::string& out) {
    const char* configured = std::getenv("TESSEL_MSG_DIR");
    out = configured != nullptr && configured[0] != 0 ? configured
                                                      : default_directory();
    // An existing directory is fine at this point, but still has to pass the check below. `out` is
    // set even on failure, and window_setup_problem puts it in its message.
    if (mkdir(out.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return is_private_directory(out);
}

}  // namespace standin

bool window_standin_selected() {
    const char* configured = std::getenv("TESSEL_MSG_DIR");
    return configured != nullptr && configured[0] != 0;
}

const char* window_setup_problem() {
    // Static so that the returned pointer outlives the call; the next failing call overwrites the
    // text.
    static std::string problem;
    std::string directory;
    if (standin::message_directory(directory)) return nullptr;
    problem = "the message directory " + directory +
              " cannot be made or is not private to this user (it must be a "
              "directory of mode 0700 that the user owns)";
    return problem.c_str();
}

namespace standin {

std::string entry_path(const std::string& directory, std::uint64_t id,
                       const char* suffix) {
    char name[32];
    // Sixteen hex digits with leading zeros: id 0x100000000 with ".window" gives
    // "/0000000100000000.window".
    std::snprintf(name, sizeof name, "/%016" PRIx64 "%s", id, suffix);
    return directory + name;
}

// The first id is wider than 32 bits where handles are 64-bit, so that
// nothing on the way may narrow a handle unnoticed.
static const std::uint64_t first_id =
    sizeof(void*) > 4 ? UINT64_C(0x100000000) : UINT64_C(0x10000);

// Returns 0 on failure, a value read_live_window rejects as an id.
std::uint64_t next_id(const std::string& directory) {
    std::string path = directory + "/counter";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    std::uint64_t id = 0;
    // The exclusive lock makes reading, adding one and writing back a single step among processes,
    // so no two get the same id. Closing the file releases it.
    if (flock(fd, LOCK_EX) == 0) {
        std::uint64_t last = 0;
        // A new, empty counter reads short, so the first id handed out is first_id itself.
        if (pread(fd, &last, sizeof last, 0) != sizeof last) last = first_id - 1;
        std::uint64_t fresh = last + 1;
        // The id counts only once it is stored; otherwise a later call could hand it out again.
        if (pwrite(fd, &fresh, sizeof fresh, 0) == sizeof fresh) id = fresh;
    }
    close(fd);
    return id;
}

static bool write_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool whole = write(fd, bytes.data(), bytes.size()) ==
                 static_cast<ssize_t>(bytes.size());
    // The close is checked too, since some write errors show up only there.
    return close(fd) == 0 && whole;
}

static bool read_file(const std::string& path, std::string& bytes) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[512];
    ssize_t got;
    bytes.clear();
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    // Zero is the end of the file; -1 is a read error, which may leave part of the content in
    // `bytes`.
    return got == 0;
}

// The entry appears whole: it is written aside and renamed into place.
bool write_window_info(const std::string& directory, std::uint64_t id,
                       const WindowInfo& info) {
    char queue[32];
    std::snprintf(queue, sizeof queue, "%016" PRIx64 "\n", info.queue);
    std::string aside = entry_path(directory, id, ".new");
    if (!write_file(aside, queue + info.class_name + "\n" + info.title))
        return false;
    // The rename replaces an older entry in one step, so a reader finds either the old content or
    // the new.
    return rename(aside.c_str(), entry_path(directory, id, ".window").c_str()) ==
           0;
}

// The queue in hex, the class name and the title, split at the first two newlines. The title is
// the rest and may hold newlines itself; a class name holding one would spill into the title.
static bool parse_window_info(const std::string& bytes, WindowInfo& info) {
    std::size_t first = bytes.find('\n');
    std::size_t second =
        first == std::string::npos ? first : bytes.find('\n', first + 1);
    if (second == std::string::npos) return false;
    info.queue = std::strtoull(bytes.c_str(), nullptr, 16);
    info.class_name = bytes.substr(first + 1, second - first - 1);
    info.title = bytes.substr(second + 1);
    return true;
}

// The owner holds its queue's lock for as long as the queue exists; the
// system frees it when the owner's process ends.
static bool queue_alive(const std::string& directory, std::uint64_t queue) {
    int fd = open(entry_path(directory, queue, ".lock").c_str(),
                  O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A shared lock is refused with EWOULDBLOCK only while someone holds the exclusive one. The
    // fresh open makes this work even for a queue of the calling process. If the lock is granted,
    // the close drops it again.
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

bool read_live_window(std::uint64_t id, WindowInfo& info) {
    std::string directory, bytes;
    // The order matters: each step uses what the one before filled in. `info` may already be
    // overwritten when the result is false because the queue is dead.
    return id != 0 && message_directory(directory) &&
           read_file(entry_path(directory, id, ".window"), bytes) &&
           parse_window_info(bytes, info) && queue_alive(directory, info.queue);
}

// Only for a queue found dead: without its lock file, queue_alive would report a running queue as
// gone. The window entry goes first, so lookups stop finding it before the queue's files
// disappear. Files already missing do no harm.
void remove_stale_window(const std::string& directory, std::uint64_t id,
                         std::uint64_t queue) {
    unlink(entry_path(directory, id, ".window").c_str());
    unlink(entry_path(directory, queue, ".queue").c_str());
    unlink(entry_path(directory, queue, ".lock").c_str());
}

}  // namespace standin
