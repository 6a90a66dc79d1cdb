// Vim's own protocols as a transport, against socket servers that this test
// plays: a JSON one, a binary-protocol one, one that speaks neither (as a
// Neovim) and one that takes no connection. Real Vims are in tests/testthat/test-real-vim.R;
// here the bytes each server gets are checked too.
#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vimclient/vim_client_api.h"
#include "socket_vim_message.h"

namespace {

// slow_binary: a binary-protocol server that reads the probe 40 ms into the
// client's wait and answers 15 ms later; late_binary: one that reads it
// 90 ms in, too late for the client to tell its silence from a JSON one's.
enum class Plays { json, binary, slow_binary, late_binary, neither, no_accept };

int unix_socket(const std::string& path, bool listening) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    int done = listening ? bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)
                         : connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (done == 0 && listening) listen(fd, 1);
    return fd;
}

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

void add_part(std::string& out, char kind, const std::string& bytes) {
    std::uint32_t length = static_cast<std::uint32_t>(bytes.size());
    out += kind;
    out.append(reinterpret_cast<const char*>(&length), 4);
    out += bytes;
}

// Answers an 'E' message as Vim 9.2.0511 does: "R" over a new connection to
// the sender's socket, with the serial, the text and the code.
void answer_binary(const std::string& request, const std::string& text, bool error) {
    std::string sender, serial;
    for (std::size_t at = 9; at + 5 <= request.size();) {
        char kind = request[at];
        std::uint32_t length = u32(request, at + 1);
        std::string part = request.substr(at + 5, length);
        if (kind == 'd') sender = part;
        if (kind == 's') serial = part;
        at += 5 + length;
    }
    std::string parts;
    add_part(parts, 'c', error ? text : text + std::string(1, '\0'));
    add_part(parts, 'r', std::string(1, error ? '\xff' : '\0'));
    add_part(parts, 's', serial);
    std::uint32_t count = 3, length = static_cast<std::uint32_t>(parts.size());
    std::string reply = "R";
    reply.append(reinterpret_cast<const char*>(&count), 4);
    reply.append(reinterpret_cast<const char*>(&length), 4);
    int fd = unix_socket(sender, false);
    ASSERT_EQ(send(fd, (reply + parts).data(), reply.size() + parts.size(), 0),
              static_cast<ssize_t>(reply.size() + parts.size()));
    close(fd);
}

class FakeServer {
public:
    FakeServer(Plays plays, std::string answer, bool error = false)
        : plays_(plays), answer_(std::move(answer)), error_(error) {
        char pattern[] = "/tmp/vimclient-test-XXXXXX";
        directory_ = mkdtemp(pattern);
        path = directory_ + "/VIM";
        fd_ = unix_socket(path, true);
        if (plays_ != Plays::no_accept) thread_ = std::thread([this] { serve(); });
    }
    ~FakeServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        close(fd_);
        unlink(path.c_str());
        rmdir(directory_.c_str());
    }
    // Every connection's bytes, after the client is done.
    std::vector<std::string> received() {
        pollfd waiting = {fd_, POLLIN, 0};
        while (plays_ == Plays::no_accept && poll(&waiting, 1, 0) > 0) {
            int connection = accept(fd_, nullptr, nullptr);
            record(read_vim_message(connection));
            close(connection);
        }
        std::lock_guard<std::mutex> hold(lock_);
        return connections_;
    }
    std::string path;

private:
    void serve() {
        pollfd wait = {fd_, POLLIN, 0};
        while (!stop_) {
            if (poll(&wait, 1, 20) <= 0) continue;
            int connection = accept(fd_, nullptr, nullptr);
            if (plays_ == Plays::slow_binary || plays_ == Plays::late_binary)
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(plays_ == Plays::slow_binary ? 40 : 90));
            std::string bytes = read_vim_message(connection);
            record(bytes);
            respond(connection, bytes);
            close(connection);
        }
    }
    void record(const std::string& bytes) {
        std::lock_guard<std::mutex> hold(lock_);
        connections_.push_back(bytes);
    }
    void respond(int connection, const std::string& bytes) {
        bool probe = bytes.size() == 9 && bytes[0] == 'A';
        if ((plays_ == Plays::slow_binary || plays_ == Plays::late_binary) && probe) {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            send(connection, "\x01", 1, MSG_NOSIGNAL);  // the client may be gone
        } else if (plays_ == Plays::binary && probe) {
            ASSERT_EQ(send(connection, "\x01", 1, 0), 1);
        } else if (plays_ == Plays::neither && probe) {
            const char reply[] = "\x94\x01\x00\x92\x01\xb6Message is not an array\xc0";
            ASSERT_GT(send(connection, reply, sizeof reply - 1, 0), 0);
        } else if ((plays_ == Plays::binary || plays_ == Plays::slow_binary) &&
                   !bytes.empty() && bytes[0] == 'E') {
            answer_binary(bytes, answer_, error_);
        } else if (plays_ == Plays::json && probe) {
            read_vim_message(connection);  // reads it, says nothing, waits for the close
        } else if (plays_ == Plays::json) {
            std::string line = "{\"code\":" + std::string(error_ ? "-1" : "0") +
                               ",\"str\":" + answer_ + ",\"type\":\"reply\"}\n";
            ASSERT_EQ(send(connection, line.data(), line.size(), 0),
                      static_cast<ssize_t>(line.size()));
        }
    }

    Plays plays_;
    std::string answer_;
    bool error_;
    std::string directory_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<std::string> connections_;
    std::thread thread_;
};

// The client that the tests share, as a notifier would keep it.
VimProtocols& protocols() {
    static VimProtocols shared("", "");
    return shared;
}

Outcome remote(const std::string& server, const char* expression) {
    return protocols().remote_expr(server, expression, Deadline(5000));
}

void forget_servers() { protocols().stop(); }

const std::string probe("A\0\0\0\0\0\0\0\0", 9);

TEST(VimClientSocket, JsonServerProbedOnceAndItsEscapesRead) {
    FakeServer server(Plays::json, "\"a\\\"b\\\\\\u00e9\\n\"");
    Outcome first = remote(server.path, "Tell(\"x\")");
    Outcome second = remote(server.path, "1");
    EXPECT_EQ(first.delivery, Delivery::answered);
    EXPECT_EQ(first.text, "a\"b\\\xc3\xa9\n");
    EXPECT_EQ(second.delivery, Delivery::answered);
    std::vector<std::string> got = server.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], probe);
    EXPECT_EQ(got[1], "{\"type\":\"expr\",\"str\":\"Tell(\\\"x\\\")\",\"version\":1}\n");
    forget_servers();
}

// The probe waits 100 ms for the server to read it, and a server that has
// read it 30 ms for its answer. A slow server that reads it at 40 ms and
// answers at about 55 ms is still a binary-protocol server, and must never
// be sent JSON.
TEST(VimClientSocket, BinaryServerAnswersOnOurSocketAndGetsNoJson) {
    for (Plays plays : {Plays::binary, Plays::slow_binary}) {
        SCOPED_TRACE(plays == Plays::binary ? "binary" : "slow binary");
        FakeServer server(plays, "42");
        Outcome call = remote(server.path, "6*7");
        EXPECT_EQ(call.delivery, Delivery::answered);
        EXPECT_EQ(call.text, "42");
        std::vector<std::string> got = server.received();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], probe);
        EXPECT_EQ(got[1][0], 'E');
        EXPECT_NE(got[1].find(std::string("6*7\0", 4)), std::string::npos);
        for (const std::string& bytes : got) EXPECT_EQ(bytes.find('{'), std::string::npos);
        forget_servers();
    }
}

// The answers come to a socket of the client's own in a private folder of
// the folder named (R's tempdir()); a process that ends without Stop (R
// quitting) leaves neither behind.
TEST(VimClientSocket, OwnSocketGoesWhenTheProcessEnds) {
    FakeServer server(Plays::binary, "42");
    char pattern[] = "/tmp/vimclient-tmp-XXXXXX";
    std::string temp = mkdtemp(pattern);
    pid_t child = fork();
    if (child == 0) {
        static VimProtocols client("", temp);
        bool answered =
            client.remote_expr(server.path, "6*7", Deadline(5000)).text == "42";
        bool placed = false;
        if (DIR* folder = opendir(temp.c_str())) {
            while (dirent* entry = readdir(folder))
                placed = placed || std::strncmp(entry->d_name, "tessel-vim-", 11) == 0;
            closedir(folder);
        }
        std::exit(answered && placed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(rmdir(temp.c_str()), 0) << "the client's folder is still in " << temp;
}

// Answers read later: two requests sent before either answer is read, and
// the answer that comes while the other's is looked for is kept for its own
// request.
TEST(VimClientSocket, BinaryAnswerIsKeptForItsOwnRequest) {
    FakeServer server(Plays::binary, "42");
    ASSERT_EQ(remote(server.path, "0").delivery, Delivery::answered);  // the probe, once
    Transport& transport = protocols();
    std::unique_ptr<PendingAnswer> first, second;
    ASSERT_EQ(transport.send(server.path, "6*7", Deadline(5000), first).delivery,
              Delivery::unanswered);
    ASSERT_EQ(transport.send(server.path, "7*6", Deadline(5000), second).delivery,
              Delivery::unanswered);
    while (server.received().size() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (PendingAnswer* pending : {second.get(), first.get()}) {
        Outcome got;
        for (int waits = 0; waits < 100 && got.delivery != Delivery::answered; ++waits) {
            got = pending->poll();
            if (got.delivery == Delivery::unanswered) pending->wait(20);
        }
        EXPECT_EQ(got.delivery, Delivery::answered);
        EXPECT_EQ(got.text, "42");
    }
    forget_servers();
}

TEST(VimClientSocket, ErrorAnswerFailsWithItsText) {
    const char* text = "E449: Invalid expression received";
    struct Case { Plays plays; std::string answer; } cases[] = {
        {Plays::json, std::string("\"") + text + "\""}, {Plays::binary, text}};
    for (const Case& c : cases) {
        FakeServer server(c.plays, c.answer, true);
        Outcome call = remote(server.path, "Nope(");
        EXPECT_EQ(call.delivery, Delivery::error_answer);
        EXPECT_EQ(call.text, text);
        forget_servers();
    }
}

// It is taken for a Neovim's, for Neovim's own transport to reach.
TEST(VimClientSocket, ServerOfNeitherProtocolGetsOnlyTheProbe) {
    FakeServer server(Plays::neither, "");
    Outcome call = remote(server.path, "UpdateOB('both')");
    EXPECT_EQ(call.delivery, Delivery::neovim);
    EXPECT_EQ(call.text, server.path);
    std::vector<std::string> got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], probe);
    forget_servers();
}

// One that reads it at 90 ms and answers at about 105 ms is busy: its
// silence at the deadline proves nothing, so it gets nothing but probes.
TEST(VimClientSocket, ServerThatReadsTheProbeTooLateIsBusy) {
    FakeServer server(Plays::late_binary, "42");
    Outcome call = remote(server.path, "6*7");
    EXPECT_EQ(call.delivery, Delivery::busy);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], probe);
    forget_servers();
}

TEST(VimClientSocket, ServerThatTakesNoConnectionIsBusyBriefly) {
    FakeServer server(Plays::no_accept, "");
    auto start = std::chrono::steady_clock::now();
    Outcome first = remote(server.path, "UpdateOB('both')");
    Outcome second = remote(server.path, "UpdateOB('both')");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(first.delivery, Delivery::busy);
    EXPECT_EQ(second.delivery, Delivery::busy);
    EXPECT_LT(seconds, 0.5);
    std::vector<std::string> got = server.received();
    ASSERT_FALSE(got.empty());
    for (const std::string& bytes : got) EXPECT_EQ(bytes, probe);
    forget_servers();
}

TEST(VimClientSocket, NoSocketAtThePathFails) {
    char pattern[] = "/tmp/vimclient-test-XXXXXX";
    std::string directory = mkdtemp(pattern);
    EXPECT_EQ(remote(directory + "/none", "1").delivery, Delivery::unreachable);
    // a directory, no socket
    EXPECT_EQ(remote(directory, "1").delivery, Delivery::unreachable);
    EXPECT_EQ(remote("TESSEL/SLASHED", "1").delivery, Delivery::unreachable);
    rmdir(directory.c_str());
}

}  // namespace
