// Who owns the socket that sent a datagram: real sockets of this process,
// and a sender that closed its socket before the lookup (refused also where
// the owner of a socket cannot be learnt); what the lookup tells of the
// socket it found.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <netinet/in.h>
#include <sys/socket.h>
#endif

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
    SenderCheck check;
    bool works = check.open(listener.s, listener.port)[0] == '\0';
#if defined(__linux__)
    ASSERT_TRUE(works);
#endif
    // Wine reports no owner for its sockets; the refusal is tested there.
    if (works) {
        BoundSocket sender;
        EXPECT_EQ(check.lookup(delivered(listener, sender.s), listener.port).owner, SenderOwner::ours);
    }
    tessel_socket gone = socket_open_udp();
    PeerAddress from = delivered(listener, gone);
    socket_close(gone);
    EXPECT_EQ(check.lookup(from, listener.port).owner, SenderOwner::no_socket);
    check.close();
    socket_cleanup();
}

#if defined(__linux__)
// Another user can take the port of a socket bound to one address, or of a
// connected one, on another loopback address: the lookup tells them apart
// from an unbound socket, and names each socket apart from every other.
TEST(SenderOwner, TellsHowTheSocketFoundWasBoundAndWhichOneItIs) {
    BoundSocket listener;
    SenderCheck check;
    ASSERT_EQ(check.open(listener.s, listener.port)[0], '\0');
    BoundSocket bound;
    SenderLookup found = check.lookup(delivered(listener, bound.s), listener.port);
    EXPECT_EQ(found.bound_to_address, Known::yes);
    EXPECT_EQ(found.connected, Known::no);

    tessel_socket unbound = socket_open_udp();
    SenderLookup first = check.lookup(delivered(listener, unbound), listener.port);
    SenderLookup again = check.lookup(delivered(listener, unbound), listener.port);
    EXPECT_EQ(first.owner, SenderOwner::ours);
    EXPECT_EQ(first.bound_to_address, Known::no);
    EXPECT_EQ(first.connected, Known::no);
    EXPECT_NE(first.identity, 0u);
    EXPECT_EQ(again.identity, first.identity);
    EXPECT_NE(found.identity, first.identity);

    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(listener.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    tessel_socket connected = socket_open_udp();
    ASSERT_EQ(::connect(connected, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    SenderLookup peer = check.lookup(delivered(listener, connected), listener.port);
    EXPECT_EQ(peer.owner, SenderOwner::ours);
    EXPECT_EQ(peer.connected, Known::yes);
    // Connecting fixes the receive address too.
    EXPECT_EQ(peer.bound_to_address, Known::yes);

    // The port that the system gave the unbound socket is one it hands out.
    int low = 0, high = 0;
    ASSERT_TRUE(check.ephemeral_ports(low, high));
    EXPECT_GE(socket_local_port(unbound), low);
    EXPECT_LE(socket_local_port(unbound), high);
    socket_close(unbound);
    socket_close(connected);
    check.close();
}
#endif

}  // namespace
