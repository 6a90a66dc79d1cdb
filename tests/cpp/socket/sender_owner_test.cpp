// Who owns the socket that sent a datagram: real sockets of this process,
// and a sender that closed its socket before the lookup (refused also where
// the owner of a socket cannot be learnt).
#include <gtest/gtest.h>

#include "platform/sender_api.h"
#include "platform/socket_api.h"
#include "bound_socket.h"

namespace {

// Sends one byte from `sender` to `listener` and receives it there.
PeerAddress delivered(const BoundSocket& listener, tessel_socket sender) {
    PeerAddress from = {};
    char byte = 2;
    char buffer[8];
    EXPECT_EQ(socket_send_loopback(sender, &byte, 1, listener.port), 1);
    EXPECT_EQ(socket_wait_readable(listener.s, 2000), 1);
    EXPECT_EQ(socket_receive(listener.s, buffer, sizeof buffer, &from), 1);
    return from;
}

TEST(SenderOwner, OwnSocketsAreOursAndClosedOnesAreNobodys) {
    ASSERT_EQ(socket_startup(), 0);
    BoundSocket listener;
    ASSERT_GT(listener.port, 0);
    bool works = sender_check_open(listener.s, listener.port)[0] == '\0';
#if defined(__linux__)
    ASSERT_TRUE(works);
#endif
    // Wine reports no owner for its sockets; the refusal is tested there.
    if (works) {
        BoundSocket sender;
        EXPECT_EQ(sender_lookup(delivered(listener, sender.s), listener.port).owner, SenderOwner::ours);
    }
    tessel_socket gone = socket_open_udp();
    PeerAddress from = delivered(listener, gone);
    socket_close(gone);
    EXPECT_EQ(sender_lookup(from, listener.port).owner, SenderOwner::no_socket);
    sender_check_close();
    socket_cleanup();
}

}  // namespace
