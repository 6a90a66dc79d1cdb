// What only the POSIX stand-in has to prove: its directory is private, a
// window of a process that is gone is no window, windows enumerate in
// creation order, and malformed messages leave the receiver working.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/test_transport/window_standin.h"
#include "remote_test_support.h"
#include "server_thread.h"
#include "standin_process.h"
#include "vimremote/remote_kinds.h"

namespace fs = std::filesystem;

// Answers 1, which accepts the message. These windows exist only to be created and enumerated, so
// the content is ignored.
static std::intptr_t answer_one(window_handle, window_handle, const CopyData&) {
    return 1;
}

// Points TESSEL_MSG_DIR elsewhere for one scope.
class MessageDirectory {
public:
    // Copies the old value into a string before setenv replaces it, since the pointer getenv
    // returned need not stay valid once the variable changes.
    explicit MessageDirectory(const std::string& path)
        : saved_(std::getenv("TESSEL_MSG_DIR")) {
        setenv("TESSEL_MSG_DIR", path.c_str(), 1);
    }
    ~MessageDirectory() { setenv("TESSEL_MSG_DIR", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// mkdir takes the umask out of its mode, so chmod sets the exact bits. Under umask 077, mkdir with
// 0710 would give 0700, and a case meant to be refused would get a usable directory.
static void make_directory(const std::string& path, mode_t mode) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(StandinDirectory, OnlyAPrivateDirectoryOfTheUserIsUsed) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> prepare;
        bool usable;
    };
    const std::vector<Case> cases = {
        {"missing: made private", [](const std::string&) {}, true},
        {"mode 0700", [](const std::string& p) { make_directory(p, 0700); }, true},
        {"group may enter", [](const std::string& p) { make_directory(p, 0710); }, false},
        {"others may read", [](const std::string& p) { make_directory(p, 0704); }, false},
        {"a symbolic link",
         [](const std::string& p) {
             // The target has an acceptable mode itself, which leaves the link as the reason for
             // refusal.
             make_directory(p + "-target", 0700);
             ASSERT_EQ(symlink((p + "-target").c_str(), p.c_str()), 0);
         },
         false},
        {"a file",
         [](const std::string& p) { std::fclose(std::fopen(p.c_str(), "w")); },
         false},
    };
    window_register_class("StandinDirectoryTest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = temp_path("msg-dir");
        c.prepare(path);
        MessageDirectory directory(path);
        // Creating a window is what puts the directory to the test; a refusal shows as a null
        // handle.
        window_handle window =
            window_create("StandinDirectoryTest", "w", answer_one);
        EXPECT_EQ(window != nullptr, c.usable);
        window_destroy(window);
        struct stat made;
        if (c.usable) {
            // lstat follows no link, so the mode is that of the entry itself. In the missing case
            // this also proves that the directory was made.
            ASSERT_EQ(lstat(path.c_str(), &made), 0);
            EXPECT_EQ(made.st_mode & 0777, 0700u);
        }
        // remove_all deletes a link but not what it points to, so the target goes separately. A
        // path that does not exist is no error.
        fs::remove_all(path);
        fs::remove_all(path + "-target");
    }
}

TEST(StandinDirectory, DirectoryOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
    std::string path = temp_path("msg-dir-other");
    // Mode 0700 leaves ownership as the ground for refusal. Root could still enter the directory,
    // so file permissions alone would not stop the window from being created.
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    {
        MessageDirectory directory(path);
        window_register_class("StandinDirectoryTest");
        EXPECT_EQ(window_create("StandinDirectoryTest", "w", answer_one), nullptr);
    }
    fs::remove_all(path);
}

struct ListedWindows {
    std::vector<window_handle> windows;
};

// `context` must point to a ListedWindows, as all_windows passes it; the cast is not checked.
static bool list_window(window_handle window, void* context) {
    static_cast<ListedWindows*>(context)->windows.push_back(window);
    return true;
}

static std::vector<window_handle> all_windows() {
    ListedWindows listed;
    window_enumerate(list_window, &listed);
    return listed.windows;
}

// Alternates windows of this thread with windows of two server threads, so an order grouped by
// thread would fail. A ServerThread constructor returns only after its window has been created,
// which fixes the sequence as other, first, between, last.
TEST(StandinWindows, EnumerateInCreationOrder) {
    window_register_class("OrderTest");
    ServerThread other(unique_name("between"), accept_all());
    window_handle first = window_create("OrderTest", "first", answer_one);
    ServerThread between(unique_name("between"), accept_all());
    window_handle last = window_create("OrderTest", "last", answer_one);
    std::vector<window_handle> order;
    // Windows that belong to nobody here are passed over, so only the relative order of these four
    // counts.
    for (window_handle w : all_windows())
        if (w == other.window() || w == first || w == between.window() || w == last)
            order.push_back(w);
    EXPECT_EQ(order, (std::vector<window_handle>{other.window(), first,
                                                 between.window(), last}));
    window_destroy(first);
    window_destroy(last);
}

TEST(StandinWindows, WindowOfAProcessThatIsGoneIsNoWindow) {
    std::string name = unique_name("killed");
    std::string log = temp_path("killed-log");
    StandinProcess process({"--servername", name, "--log", log}, log);
    ASSERT_TRUE(process.started());
    window_handle server = nullptr;
    // The process hands over no handle, so its window is found by its unique title.
    for (window_handle w : all_windows()) {
        char title[260] = {};
        window_title(w, title, sizeof title);
        if (name == title) server = w;
    }
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(window_is_window(server));
    process.kill();  // no chance to clean up
    EXPECT_FALSE(window_is_window(server));
    for (window_handle w : all_windows()) EXPECT_NE(w, server);
    std::string directory;
    ASSERT_TRUE(standin::message_directory(directory));
    // Checked last: the killed process could not remove its own entry, so the queries above have
    // had their chance to clear it away.
    EXPECT_FALSE(fs::exists(standin::entry_path(
        directory, standin::window_id(server), ".window")));
}

// Raw bytes on the message window's queue, as any process of the user
// could send them.
static void send_raw(const std::string& bytes) {
    standin::WindowInfo info;
    std::string directory;
    ASSERT_TRUE(standin::read_live_window(standin::window_id(message_window), info));
    ASSERT_TRUE(standin::message_directory(directory));
    std::string path = standin::entry_path(directory, info.queue, ".queue");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Ends the stream while keeping the socket open, so a reader of a truncated message meets the
    // end of the data instead of waiting for the rest.
    shutdown(fd, SHUT_WR);
    serverProcessPendingMessages();
    close(fd);
}

// Copied byte for byte in front of the body, so field order and widths are the format. Two 4-byte
// and four 8-byte fields make 40 bytes without padding.
struct RawHeader {
    std::uint32_t magic, has_data;
    std::uint64_t target, sender, kind, size;
};

// `size` is passed apart from `body` so that the two can disagree: the case cut short announces
// 100 bytes and brings 5. The sender is fixed at 77, the window the test opens a request for.
static std::string raw_message(std::uint32_t magic, std::uint64_t target,
                               std::uint64_t kind, std::uint64_t size,
                               const std::string& body) {
    RawHeader header = {magic, 1, target, 77, kind, size};
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) + body;
}

TEST_F(RemoteClient, MalformedMessagesLeaveTheWindowWorking) {
    const std::uint32_t magic = 0x54534c57;
    const std::uint64_t self = standin::window_id(message_window);
    // Makes window 77 a server whose answers are kept. Without it a result from 77 would be
    // dropped as a stranger's, and the null check below would prove nothing about malformed
    // messages.
    OpenRequest open(standin::window_of(77));
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"part of a header", "TSLW\1"},
        {"wrong magic", raw_message(0xdeadbeef, self, REMOTE_RESULT, 2, "x")},
        {"huge size", raw_message(magic, self, REMOTE_RESULT, UINT64_C(1) << 40, "x")},
        {"body cut short", raw_message(magic, self, REMOTE_RESULT, 100, "short")},
        {"unknown window", raw_message(magic, 12345, REMOTE_RESULT, 2, "x")},
        {"unknown kind", raw_message(magic, self, 999, 2, "x")},
    };
    // The cases run one after another against the same window, so anything a bad message left
    // behind would also disturb the ones after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        send_raw(c.bytes);
    }
    int code = 1;
    EXPECT_EQ(serverGetReply(standin::window_of(77), &code, 1, 0), nullptr);
    // The explicit length 3 keeps the closing zero in the string, so body and announced size
    // agree.
    send_raw(raw_message(magic, self, REMOTE_RESULT, 3, std::string("ok\0", 3)));
    OwnedText text;
    text.text = serverGetReply(standin::window_of(77), &code, 1, 0);
    ASSERT_NE(text.text, nullptr);
    EXPECT_STREQ(text.text, "ok");
}
