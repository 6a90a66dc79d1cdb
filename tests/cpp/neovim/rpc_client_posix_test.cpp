// The Neovim client on POSIX: a killed Neovim, addresses nobody serves, and
// another user's Neovim.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "neovim/rpc_client.h"
#include "played_neovim.h"

namespace {

// A killed Neovim: the kept connection ends, and its socket refuses.
TEST(NeovimClient, KilledServerIsUnreachable) {
    // The served path is made inside the child, so the pipe is how the parent learns it.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The server runs in a child because only a process killed by SIGKILL skips its destructors,
    // which leaves the socket file on disk with no listener behind it.
    pid_t child = fork();
    if (child == 0) {
        PlayedNeovim server(echo);
        if (write(pipe_ends[1], server.path.c_str(), server.path.size()) < 0) _exit(1);
        for (;;) pause();
    }
    // The child writes no terminator, so the zeroed array and the byte held back end the string.
    char path[512] = {};
    ASSERT_GT(read(pipe_ends[0], path, sizeof path - 1), 0);
    neovim::RpcClient client;
    // This call leaves a connection in the client, so the first call of the loop below starts from
    // a kept connection whose server has died.
    EXPECT_EQ(evaluate(client, path, "1", 100).outcome.delivery, Delivery::answered);
    kill(child, SIGKILL);
    // Once the child is reaped its sockets are closed, so no later call can still reach it.
    waitpid(child, nullptr, 0);
    for (int limit : limits_ms) {
        Timed call = evaluate(client, path, "1", limit);
        EXPECT_EQ(call.outcome.delivery, Delivery::nobody_listens);
        EXPECT_LE(call.ms, limit + margin_ms);
    }
    unlink(path);
    *strrchr(path, '/') = 0;
    rmdir(path);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(NeovimClient, NoServerAtTheAddressIsUnreachable) {
    PlayedNeovim leftover(echo, false);
    neovim::RpcClient client;
    // In turn: a socket that takes no connection, a missing file, a folder, and a name longer than
    // a socket address can hold.
    const std::string addresses[] = {leftover.path, leftover.path + ".none", "/",
                                     std::string(200, 'a')};
    for (const std::string& address : addresses) {
        Timed call = evaluate(client, address, "1", 50);
        EXPECT_TRUE(unreachable(call.outcome.delivery)) << address;
        EXPECT_NE(call.outcome.delivery, Delivery::another_user) << address;
        EXPECT_LE(call.ms, 50 + margin_ms);
    }
}

// As root, a Neovim of another user (a child that took the overflow uid)
// gets nothing.
TEST(NeovimClient, AnotherUsersServerGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take another user's id";
    PlayedNeovim placeholder(echo, false);
    const std::string path = placeholder.path + ".other";
    // The child gives up root before it binds, so the folder must let any user create a socket in
    // it.
    ASSERT_EQ(chmod(path.substr(0, path.rfind('/')).c_str(), 0777), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        // The group goes first: after setuid the child would no longer have the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0)
            _exit(1);
        // The byte goes out only after listen succeeded, so the parent never connects too early.
        if (write(pipe_ends[1], "1", 1) != 1) _exit(1);
        // The child never accepts or answers, so the expected outcome cannot come from a reply.
        for (;;) pause();
    }
    char ready = 0;
    ASSERT_EQ(read(pipe_ends[0], &ready, 1), 1);
    neovim::RpcClient client;
    Outcome call = evaluate(client, path, "1", 100).outcome;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    unlink(path.c_str());
    EXPECT_EQ(call.delivery, Delivery::another_user);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace
