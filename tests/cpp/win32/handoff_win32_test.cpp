// The hand-off to the thread that owns the hidden window, driven by a message
// loop: the callback runs on that thread, wakes coalesce, and the window class
// is made anew when the hand-off is removed and installed again.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/handoff_api.h"

namespace {

std::atomic<int> calls{0};
DWORD callback_thread = 0;
void* callback_context = nullptr;

// Plays main_thread_jobs.cpp's part: consumes the wake.
void on_wake(void* context) {
    ++calls;
    callback_thread = GetCurrentThreadId();
    callback_context = context;
    handoff_consume();
}

// Dispatches this thread's messages until `done` holds, for at most `ms`.
template <class Condition>
bool pump_until(Condition done, int ms) {
    ULONGLONG deadline = GetTickCount64() + ms;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

bool pump_for(int ms) { return pump_until([] { return false; }, ms); }

void wake_from_another_thread(int times) {
    std::thread listener([times] {
        for (int i = 0; i < times; ++i) handoff_wake();
    });
    listener.join();
}

BOOL CALLBACK find_class(HWND window, LPARAM found) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::strcmp(name, "tessel_handoff") == 0) *reinterpret_cast<bool*>(found) = true;
    return TRUE;
}

class Handoff : public ::testing::Test {
protected:
    void SetUp() override {
        calls = 0;
        callback_context = nullptr;
        ASSERT_TRUE(handoff_install(on_wake, &calls));
    }
    void TearDown() override { handoff_remove(); }
};

TEST_F(Handoff, WakesFromAnotherThreadRunOnTheOwnerAndCoalesce) {
    wake_from_another_thread(5);
    EXPECT_EQ(calls, 0);  // nothing runs until the owner pumps
    ASSERT_TRUE(pump_until([] { return calls > 0; }, 5000));
    EXPECT_EQ(callback_thread, GetCurrentThreadId());
    EXPECT_EQ(callback_context, &calls);
    pump_for(100);
    EXPECT_EQ(calls, 1);
    wake_from_another_thread(1);  // consumed: the next wake is posted again
    EXPECT_TRUE(pump_until([] { return calls == 2; }, 5000));
}

TEST_F(Handoff, TheWindowIsNoTopLevelWindow) {
    bool found = false;
    EnumWindows(find_class, reinterpret_cast<LPARAM>(&found));
    EXPECT_FALSE(found);
}

TEST_F(Handoff, NoCallbackAfterRemoveAndAFreshClassAfterInstall) {
    handoff_remove();
    wake_from_another_thread(1);
    pump_for(100);
    EXPECT_EQ(calls, 0);
    // A class that an earlier load left behind under this module is replaced.
    WNDCLASSA left_behind = {};
    left_behind.lpfnWndProc = DefWindowProcA;
    left_behind.hInstance = GetModuleHandleA(nullptr);
    left_behind.lpszClassName = "tessel_handoff";
    ASSERT_NE(RegisterClassA(&left_behind), 0);
    ASSERT_TRUE(handoff_install(on_wake, &calls));
    wake_from_another_thread(1);
    EXPECT_TRUE(pump_until([] { return calls == 1; }, 5000));
}

}  // namespace

