// The timer of R's event loop on Windows, driven by a message loop: the
// callback runs once per setting on the thread that set it, a sooner
// setting replaces the one before and a later one leaves it, and none runs
// once the timer is removed.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/timer_api.h"

namespace {

int calls = 0;
DWORD callback_thread = 0;

void on_timer() {
    ++calls;
    callback_thread = GetCurrentThreadId();
}

// Dispatches this thread's messages for `ms`, as R's event loop does.
void pump_for(int ms) {
    ULONGLONG deadline = GetTickCount64() + ms;
    while (GetTickCount64() < deadline) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

class Timer : public ::testing::Test {
protected:
    void SetUp() override {
        calls = 0;
        ASSERT_TRUE(timer_install(on_timer));
    }
    void TearDown() override { timer_remove(); }
};

TEST_F(Timer, RunsOnceOnTheThreadThatSetIt) {
    timer_set(20);
    EXPECT_EQ(calls, 0);  // nothing runs until the thread pumps
    pump_for(300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(callback_thread, GetCurrentThreadId());
}

TEST_F(Timer, TheSoonerSettingStays) {
    timer_set(300);
    timer_set(20);
    timer_set(500);
    pump_for(150);
    EXPECT_EQ(calls, 1);
    pump_for(500);
    EXPECT_EQ(calls, 1);
}

TEST_F(Timer, NothingRunsOnceRemoved) {
    timer_set(20);
    timer_remove();
    pump_for(200);
    EXPECT_EQ(calls, 0);
}

}  // namespace
