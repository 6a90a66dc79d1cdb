// The listener thread's start and join on Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "platform/thread_api.h"

namespace {

std::atomic<bool> body_ended{false};
// Starts true, so a body that never ran fails the test too.
std::atomic<bool> body_on_main{true};

void slow_body(void* argument) {
    // Also true if the argument is not the null given to thread_start.
    body_on_main = thread_is_main() || argument != nullptr;
    // Long enough that a join returning early would find body_ended still false.
    Sleep(200);
    body_ended = true;
}

TEST(ListenerThread, JoinWaitsForTheBodyToEnd) {
    thread_remember_main();
    std::uintptr_t thread = thread_start(slow_body, nullptr);
    ASSERT_NE(thread, 0u);
    thread_join(thread);
    EXPECT_TRUE(body_ended);
    EXPECT_FALSE(body_on_main);
    EXPECT_TRUE(thread_is_main());
}

}  // namespace
