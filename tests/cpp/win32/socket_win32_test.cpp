// Winsock as the listener and the peer client use it: cut datagrams, a taken
// port, the end of a pending receive, and Winsock's start-up references.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/socket_api.h"
#include "../socket/bound_socket.h"

namespace {

void send_bytes(const BoundSocket& from, int port, std::size_t size) {
    std::string data(size, 'x');
    ASSERT_EQ(socket_send_loopback(from.s, data.data(), data.size(), port),
              static_cast<long>(size));
}

// Receives on `s` on another thread; `close_it` ends the wait from here.
long receive_ended_by(tessel_socket s, void (*end_wait)(tessel_socket),
                      int* error) {
    long result = 0;
    std::thread receiver([&] {
        char buffer[16];
        PeerAddress from;
        result = socket_receive(s, buffer, sizeof buffer, &from);
        *error = socket_last_error();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    end_wait(s);
    receiver.join();
    return result;
}

TEST(Winsock, CutDatagramsReportMoreThanTheCapacity) {
    BoundSocket server, client;
    ASSERT_GT(server.port, 0);
    struct Case { std::size_t size; long reported; std::size_t kept; };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {5012, 5012, 5012},
                          {5013, 5013, 5012}, {60000, 5013, 5012}};
    for (const Case& c : cases) {
        send_bytes(client, server.port, c.size);
        std::vector<char> buffer(5013, '\0');
        PeerAddress from;
        EXPECT_EQ(socket_receive(server.s, buffer.data(), 5012, &from), c.reported) << c.size;
        EXPECT_EQ(std::string(buffer.data()).size(), c.kept) << c.size;
        EXPECT_EQ(from.length, 16);
        EXPECT_TRUE(socket_peer_is_loopback(&from));
    }
}

TEST(Winsock, TakenPortReportsAddressInUse) {
    BoundSocket first;
    tessel_socket second = socket_open_udp();
    EXPECT_EQ(socket_bind_loopback(second, first.port), WSAEADDRINUSE);
    socket_close(second);
}

TEST(Winsock, WakeOrCloseEndsAPendingReceive) {
    {
        BoundSocket server;
        int error = 0;
        EXPECT_EQ(receive_ended_by(server.s, socket_wake, &error), -1);
        EXPECT_EQ(error, socket_shutdown_error());
    }  // closed after the wake, as Stop does
    tessel_socket s = socket_open_udp();
    ASSERT_EQ(socket_bind_loopback(s, 0), 0);
    int error = 0;
    EXPECT_EQ(receive_ended_by(s, socket_close, &error), -1);
    EXPECT_EQ(error, WSAENOTSOCK);
}

TEST(Winsock, ASocketOpenedAfterAWokenOneReceives) {
    { BoundSocket woken; socket_wake(woken.s); }
    // Winsock may hand out the closed socket's handle again.
    BoundSocket server, client;
    send_bytes(client, server.port, 3);
    char buffer[8] = {};
    PeerAddress from;
    EXPECT_EQ(socket_receive(server.s, buffer, sizeof buffer, &from), 3);
}

TEST(Winsock, APeerThatWentAwayDoesNotEndTheNextReceive) {
    BoundSocket server;
    int gone_port = 0;
    {
        BoundSocket gone;
        gone_port = gone.port;
    }
    ASSERT_EQ(socket_send_loopback(server.s, "late", 4, gone_port), 4);
    BoundSocket client;
    send_bytes(client, server.port, 2);
    char buffer[8] = {};
    PeerAddress from;
    EXPECT_EQ(socket_receive(server.s, buffer, sizeof buffer, &from), 2);
}

TEST(Winsock, SocketsHoldTheirOwnStartupAndCleanupOnlyBalancesStartup) {
    // No socket_startup: the peer client in an R whose listener never ran.
    { BoundSocket client; EXPECT_GT(client.port, 0); }
    // Someone else in the process (R itself) holds Winsock; a cleanup with no
    // startup of ours before it leaves that reference alone.
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    socket_cleanup();
    SOCKET raw = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    EXPECT_NE(raw, INVALID_SOCKET);
    closesocket(raw);
    WSACleanup();
    ASSERT_EQ(socket_startup(), 0);
    socket_cleanup();
    EXPECT_EQ(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

}  // namespace
