// The listener's wait beside its socket: a datagram, a signal from another
// thread (never a datagram) or the time ends it, and a receive that must not
// wait tells that nothing is there.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/socket_api.h"
#include "bound_socket.h"

namespace {

TEST(SocketWait, EndsOnADatagramOnASignalOrWhenTheTimeIsUp) {
    ASSERT_EQ(socket_startup(), 0);
    BoundSocket listener, sender;
    SocketWaker waker;
    ASSERT_TRUE(socket_waker_open(waker));
    char buffer[16];
    PeerAddress from;
    EXPECT_EQ(socket_receive_waiting(listener.s, buffer, sizeof buffer, &from), SOCKET_NONE_WAITING);
    EXPECT_EQ(socket_wait(listener.s, waker, 20), SocketWait::timeout);

    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        socket_waker_signal(waker);
    });
    EXPECT_EQ(socket_wait(listener.s, waker, 5000), SocketWait::woken);
    signaller.join();
    // The signal was consumed, and the socket heard nothing.
    EXPECT_EQ(socket_wait(listener.s, waker, 20), SocketWait::timeout);
    EXPECT_EQ(socket_receive_waiting(listener.s, buffer, sizeof buffer, &from), SOCKET_NONE_WAITING);

    ASSERT_EQ(socket_send_loopback(sender.s, "ab", 2, listener.port), 2);
    EXPECT_EQ(socket_wait(listener.s, waker, 5000), SocketWait::datagram);
    EXPECT_EQ(socket_receive_waiting(listener.s, buffer, sizeof buffer, &from), 2);
    EXPECT_EQ(socket_receive_waiting(listener.s, buffer, sizeof buffer, &from), SOCKET_NONE_WAITING);
    // A datagram that came before the wait began ends it at once.
    ASSERT_EQ(socket_send_loopback(sender.s, "c", 1, listener.port), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(socket_wait(listener.s, waker, 5000), SocketWait::datagram);
    EXPECT_EQ(socket_receive(listener.s, buffer, sizeof buffer, &from), 1);
    socket_waker_close(waker);
    socket_cleanup();
}

}  // namespace
