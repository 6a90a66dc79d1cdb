// The loopback UDP layer that the listener and the peer client stand on.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket_api.h"
#include "bound_socket.h"

namespace {

// Sends one datagram of `size` equal bytes and returns what the send reported. A size of 0 sends
// an empty datagram.
long send_bytes(const BoundSocket& from, int port, std::size_t size, char fill) {
    std::string data(size, fill);
    return socket_send_loopback(from.s, data.data(), data.size(), port);
}

TEST(SocketEndpoint, ReceivesWholeDatagramsAndReportsCutOnes) {
    BoundSocket server, client;
    ASSERT_GT(server.port, 0);
    // `reported` is what the receive returns and `kept` what lands in the buffer. With room for
    // 5012 bytes, a datagram of 5013 gives 5013 and 5012, so a result above the room means it was
    // cut.
    struct Case { std::size_t size; long reported; std::size_t kept; };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {5012, 5012, 5012}, {5013, 5013, 5012},
                          {60000, 60000, 5012}};
    for (const Case& c : cases) {
        ASSERT_EQ(send_bytes(client, server.port, c.size, 'x'), static_cast<long>(c.size));
        // New and zeroed for each case, with one byte more than the receive is told of, so a zero
        // ends the text measured below.
        std::vector<char> buffer(5013, '\0');
        PeerAddress from;
        ASSERT_EQ(socket_wait_readable(server.s, 2000), 1);
        EXPECT_EQ(socket_receive(server.s, buffer.data(), 5012, &from), c.reported) << c.size;
        EXPECT_EQ(std::string(buffer.data()).size(), c.kept) << c.size;
        EXPECT_EQ(from.length, 16);
        EXPECT_TRUE(socket_peer_is_loopback(&from));
    }
}

TEST(SocketEndpoint, ReplyGoesBackToTheSender) {
    BoundSocket server, client;
    ASSERT_EQ(send_bytes(client, server.port, 3, 'q'), 3);
    char buffer[64] = {};
    PeerAddress from;
    ASSERT_EQ(socket_receive(server.s, buffer, sizeof buffer, &from), 3);
    // The address filled in by the receive is the only thing that tells the server where to reply.
    ASSERT_EQ(socket_send_to(server.s, "UNKNOWN", 7, &from), 7);
    char reply[64] = {};
    PeerAddress back;
    ASSERT_EQ(socket_wait_readable(client.s, 2000), 1);
    EXPECT_EQ(socket_receive(client.s, reply, sizeof reply, &back), 7);
    EXPECT_STREQ(reply, "UNKNOWN");
}

TEST(SocketEndpoint, TakenPortReportsAddressInUse) {
    BoundSocket first;
    tessel_socket second = socket_open_udp();
    EXPECT_EQ(socket_bind_loopback(second, first.port), EADDRINUSE);
    socket_close(second);
}

TEST(SocketEndpoint, WakeEndsAPendingReceive) {
    BoundSocket server;
    // Starts at 1 so that the final check fails unless the receive stored a result. It is read
    // only after the join.
    long result = 1;
    std::thread receiver([&] {
        char buffer[16];
        PeerAddress from;
        result = socket_receive(server.s, buffer, sizeof buffer, &from);
    });
    // Gives the receiver time to block first. Nobody sends to this socket, so only the wake can
    // let the join return.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_wake(server.s);
    receiver.join();
    EXPECT_LE(result, 0);
}

TEST(SocketEndpoint, WaitReadableTimesOut) {
    BoundSocket server;
    EXPECT_EQ(socket_wait_readable(server.s, 20), 0);
}

}  // namespace
