// The Neovim client over named pipes on Windows: names outside the pipe
// folder and pipes nobody serves, a pipe whose instances are all taken, and
// that connections leave no handle behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "neovim/rpc_client.h"
#include "played_neovim.h"

namespace {

using std::chrono::milliseconds;

// "\\.\" names are folded and resolved by CreateFile: these would reach the
// prefix's win.ini through the pipe folder.
TEST(NeovimClientPipe, NoPipeAtTheAddressIsUnreachable) {
    const std::string addresses[] = {
        "\\\\.\\pipe\\played-nvim-none-" + std::to_string(GetCurrentProcessId()),
        "\\\\.\\pipe\\",
        "\\\\.\\pipe\\..\\C:\\windows\\win.ini",
        "\\\\.\\pipe\\../C:/windows/win.ini",
        "\\\\.\\pipe\\.\\..\\..\\C:\\windows\\win.ini",
        "C:\\windows\\win.ini",
    };
    neovim::RpcClient client;
    for (const std::string& address : addresses) {
        for (int limit : limits_ms) {
            Timed call = evaluate(client, address, "1", limit);
            EXPECT_TRUE(unreachable(call.outcome.delivery)) << address;
            EXPECT_NE(call.outcome.delivery, Delivery::another_user) << address;
            EXPECT_LE(call.ms, limit + margin_ms);
        }
    }
}

// The wait for a free instance is one of the one-time steps: it ends with
// the deadline's, and the pipe is busy.
TEST(NeovimClientPipe, EveryInstanceTakenIsBusy) {
    PlayedNeovim taken(echo, false);
    neovim::RpcClient client;
    for (int limit : limits_ms) {
        Timed call = evaluate(client, taken.path, "1", limit);
        EXPECT_EQ(call.outcome.delivery, Delivery::busy);
        EXPECT_LE(call.ms, std::max(limit, Deadline::setup_floor_ms) + margin_ms);
    }
}

// The one instance comes free 20 ms into the wait: the client takes it.
TEST(NeovimClientPipe, InstanceFreedDuringTheWaitIsTaken) {
    const std::string path =
        "\\\\.\\pipe\\played-nvim-freed-" + std::to_string(GetCurrentProcessId());
    HANDLE instance = CreateNamedPipeA(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
    ASSERT_NE(instance, INVALID_HANDLE_VALUE);
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        std::this_thread::sleep_for(milliseconds(20));
        CloseHandle(holder);
        DisconnectNamedPipe(instance);
        OVERLAPPED connect = {};
        connect.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (ConnectNamedPipe(instance, &connect) || GetLastError() == ERROR_PIPE_CONNECTED ||
            WaitForSingleObject(connect.hEvent, 1000) == WAIT_OBJECT_0) {
            Peer peer(reinterpret_cast<std::intptr_t>(instance), stop);
            echo(peer);
        }
        CloseHandle(connect.hEvent);
    });
    neovim::RpcClient client;
    Timed call = evaluate(client, path, "freed", 100);
    client.close_all();
    stop = true;
    server.join();
    CloseHandle(instance);
    EXPECT_EQ(call.outcome.delivery, Delivery::answered);
    EXPECT_EQ(call.outcome.text, "1: freed");
    EXPECT_LE(call.ms, 100 + margin_ms);
}

// Each connection's pipe handle and event go with it, whether the client
// closes it, the server ends it, or the server takes nothing.
TEST(NeovimClientPipe, ConnectionsLeaveNoHandles) {
    PlayedNeovim server(echo), closing([](Peer&) {}), taken(echo, false);
    neovim::RpcClient client;
    auto handles = [] {
        DWORD count = 0;
        GetProcessHandleCount(GetCurrentProcess(), &count);
        return static_cast<long>(count);
    };
    evaluate(client, server.path, "warm", 100);
    client.close_all();
    const long before = handles();
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(evaluate(client, server.path, "1", 100).outcome.delivery, Delivery::answered);
        client.close_all();
        evaluate(client, closing.path, "1", 100);
        evaluate(client, taken.path, "1", 0);
    }
    EXPECT_LT(handles() - before, 10);
}

}  // namespace
