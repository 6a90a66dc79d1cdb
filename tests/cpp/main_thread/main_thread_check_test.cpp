// In a debug build, a function that may run on R's main thread only stops
// the process when another thread calls it (the open-state registry stands
// for all of them: it needs no R).
#include <gtest/gtest.h>

#include <thread>

#include "browser/open_nodes.h"
#include "platform/thread_api.h"

TEST(MainThreadCheck, StopsACallFromAnotherThreadOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    thread_remember_main();
    OpenNodes nodes;
    nodes.open_all();
    EXPECT_DEATH(std::thread([&nodes] { nodes.open_all(); }).join(),
                 "open_all called off R's main thread");
}
