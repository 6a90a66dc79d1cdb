// The listener's endpoint, built from listener.cpp itself with the console
// and the dispatch stood in for: the port search, one reply per datagram,
// and the end of the receive loop at Stop. Runs natively and under Wine,
// in a private network namespace where the machine allows one, since it
// needs the ports 9999 to 10100.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "listener_support.h"

namespace {

#if defined(_WIN32)
const std::string ADDRESS_IN_USE = "10048";  // WSAEADDRINUSE
#else
const std::string ADDRESS_IN_USE = std::to_string(EADDRINUSE);
#endif

typedef std::vector<std::string> Messages;

TEST(ListenerEndpoint, BindsTheFirstFreePortAndReportsTheTakenOnes) {
    struct Case {
        int taken;  // ports taken from 9999 on
        int verbosity;
        int port;
        Messages messages;
    };
    const std::string skipped = "tessel: Could not bind to port 9999 [error  " +
                                ADDRESS_IN_USE + "].\n";
    const Case cases[] = {
        {0, 1, 9999, {}},
        {0, 2, 9999, {"tessel port: 9999\n"}},
        {1, 0, 10000, {}},
        {1, 1, 10000,
         {"tessel: bind failed once with error " + ADDRESS_IN_USE + ".\n",
          "tessel: finally, bind to port 10000 was successful.\n"}},
        {1, 2, 10000,
         {skipped, "tessel: bind failed once with error " + ADDRESS_IN_USE + ".\n",
          "tessel: finally, bind to port 10000 was successful.\n",
          "tessel port: 10000\n"}},
        {3, 1, 10002,
         {"tessel: bind failed 3 times and the last error was " + ADDRESS_IN_USE + ".\n",
          "tessel: finally, bind to port 10002 was successful.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("taken " + std::to_string(c.taken) + ", verbosity " +
                     std::to_string(c.verbosity));
        HeldPorts held(9999, c.taken);
        ASSERT_EQ(held.held(), c.taken);
        RunningListener listener(c.verbosity);
        ASSERT_NE(listener.thread(), 0u);
        EXPECT_EQ(printed_messages(), c.messages);
        EXPECT_EQ(socket_local_port(sfd), c.port);
        Client vim;
        vim.send(c.port, "x");
        std::string reply;
        int from = 0;
        ASSERT_TRUE(vim.receive(&reply, &from));
        EXPECT_EQ(reply, dispatch_reply_for("x"));
        EXPECT_FALSE(listener.gave_up_binding());
        EXPECT_EQ(listener.port(), c.port);
    }
}

TEST(ListenerEndpoint, GivesUpWhenEveryPortIsTaken) {
    HeldPorts held(9999, TESSEL_PORT_ATTEMPTS);
    ASSERT_EQ(held.held(), TESSEL_PORT_ATTEMPTS);
    RunningListener listener(1);
    EXPECT_EQ(printed_messages(),
              (Messages{"tessel: bind failed 102 times and the last error was " +
                            ADDRESS_IN_USE + ".\n",
                        "Error: Could not bind. [tessel]\n"}));
    EXPECT_TRUE(listener.gave_up_binding());
    EXPECT_EQ(listener.port(), 0);
    EXPECT_EQ(sfd, TESSEL_NO_SOCKET);
}

TEST(ListenerEndpoint, AnswersEveryDatagramOnceFromItsPort) {
    RunningListener listener(0);
    Client vim;
    const std::string longest(TESSEL_DATAGRAM_SIZE, 'x');
    const std::string too_long = "Error: Datagram too long. [tessel]";
    struct Case {
        std::string datagram;
        std::string reply;
    };
    const Case cases[] = {
        {"1+1", "3:1+1"},
        {std::string("\x02", 1), "1:\x02"},
        {"", "0:"},
        {std::string("ab\0cd", 5), "2:ab"},
        {longest, dispatch_reply_for(longest)},
        {longest + "x", too_long},
        {std::string(60000, 'y'), too_long},
        {"after", "5:after"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("datagram of " + std::to_string(c.datagram.size()) + " bytes");
        vim.send(9999, c.datagram);
        std::string reply;
        int from = 0;
        ASSERT_TRUE(vim.receive(&reply, &from));
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(from, 9999);
    }
    EXPECT_FALSE(vim.has_more(200));
    EXPECT_EQ(printed_messages(), Messages{});
}

TEST(ListenerEndpoint, StopEndsTheReceiveLoopAndFreesThePort) {
    {
        RunningListener listener(0);
        listener.stop();
        EXPECT_EQ(printed_messages(),
                  Messages{"tessel: recvfrom failed with error " +
                           std::to_string(socket_shutdown_error()) + "\n"});
    }
    RunningListener again(2);
    EXPECT_EQ(printed_messages(), Messages{"tessel port: 9999\n"});
}

}  // namespace
