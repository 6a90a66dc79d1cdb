// A window handle written as text by Vim is read pointer-wide: a text with
// more digits than a handle has (32-bit build) or with other high bits
// (64-bit build) names no window, rather than being cut down onto a live one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "vimremote/vimremote.h"

namespace {

int replies_received = 0;

std::intptr_t count_replies(window_handle, window_handle, const CopyData& message) {
    if (message.kind == 1) ++replies_received;  // a plain reply
    return 1;
}

std::string hex(unsigned long long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", value);
    return text;
}

TEST(HandleText, FitsThePointerSize) {
    ASSERT_EQ(vimremote_init(), 0);
    window_register_class("tessel_handle_target");
    window_handle target = window_create("tessel_handle_target", "", count_replies);
    ASSERT_NE(target, nullptr);
    const unsigned long long value = reinterpret_cast<std::uintptr_t>(target);
    struct Case { std::string text; int result; int received; };
    const Case cases[] = {
        {hex(value), 0, 1},
        {hex(value | (1ULL << 32)), -1, 0},   // one digit more, same low half
        {hex(value | (1ULL << 60)), -1, 0},
        {"ffffffffffffffffff", -1, 0},        // beyond 64 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        replies_received = 0;
        EXPECT_EQ(serverSendReply(c.text.c_str(), "r"), c.result);
        EXPECT_EQ(replies_received, c.received);
    }
    window_destroy(target);
    vimremote_uninit();
}

}  // namespace
