// On Windows, closing the listener's socket (closesocket) from another
// thread ends its receive loop with the receive-failure message.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <string>

#include "listener_support.h"

namespace {

TEST(ListenerEndpoint, ClosingTheSocketEndsTheReceiveLoop) {
    RunningListener listener(0);
    ASSERT_NE(sfd, TESSEL_NO_SOCKET);
    socket_close(sfd);
    listener.join_ended();
    EXPECT_EQ(printed_messages(),
              std::vector<std::string>{"tessel: recvfrom failed with error " +
                                       std::to_string(WSAENOTSOCK) + "\n"});
}

}  // namespace
