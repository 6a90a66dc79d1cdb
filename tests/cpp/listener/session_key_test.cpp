// The session key: a key made anew each time, what a datagram's framing
// carries, and what a key file's text names.
#include <gtest/gtest.h>

#include <string>

#include "listener/session_key.h"

namespace {

std::string framed(const std::string& key, const std::string& datagram) {
    return std::string(1, '\0') + TESSEL_KEY_MAGIC + key + datagram;
}

KeyCheck check(const SessionKey& key, const std::string& datagram) {
    return tessel_key_check(key, datagram.data(), static_cast<long>(datagram.size()));
}

TEST(SessionKey, IsMadeAnewAndOnlyItsFramingCounts) {
    SessionKey key = tessel_key_make(), other = tessel_key_make();
    ASSERT_TRUE(key.made);
    std::string hex(key.hex, TESSEL_KEY_DIGITS);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(hex, std::string(other.hex, TESSEL_KEY_DIGITS));
    std::string wrong = hex;
    wrong[TESSEL_KEY_DIGITS - 1] = wrong.back() == '0' ? '1' : '0';
    struct Case {
        std::string datagram;
        KeyCheck result;
    };
    const Case cases[] = {
        {framed(hex, "\x02"), KeyCheck::right},
        {framed(hex, ""), KeyCheck::right},
        {framed(wrong, "\x02"), KeyCheck::wrong},
        {framed(std::string(TESSEL_KEY_DIGITS, 'A'), ""), KeyCheck::wrong},
        {framed(hex.substr(0, 31), ""), KeyCheck::cut_short},
        {framed("", ""), KeyCheck::cut_short},
        {std::string(1, '\0') + "tessel-ke", KeyCheck::unkeyed},
        {std::string(1, '\0') + "tessel-kex" + hex, KeyCheck::unkeyed},
        {std::string(1, '\0'), KeyCheck::unkeyed},
        {"", KeyCheck::unkeyed},
        {"tessel-key" + hex, KeyCheck::unkeyed},
    };
    for (const Case& c : cases) EXPECT_EQ(check(key, c.datagram), c.result) << c.datagram.size();
    // Without a key made, no key is right.
    EXPECT_EQ(check(SessionKey{}, framed(std::string(TESSEL_KEY_DIGITS, '\0'), "")), KeyCheck::wrong);
}

TEST(SessionKey, FileNamesThePortAndTheKey) {
    SessionKey key = tessel_key_make();
    std::string hex(key.hex, TESSEL_KEY_DIGITS);
    EXPECT_EQ(tessel_key_file_text(key, 9999), "9999\n" + hex + "\n");
    EXPECT_EQ(tessel_key_file_name("4711"), "tessel_key_4711");
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"9999\n" + hex + "\n", true},
        {"10100\r\n" + hex + "\r\n", true},
        {"9999\n" + hex, true},
        {"0\n" + hex + "\n", false},
        {"65536\n" + hex + "\n", false},
        {"99a9\n" + hex + "\n", false},
        {"\n" + hex + "\n", false},
        {"9999\n" + hex.substr(1) + "\n", false},
        {"9999\n" + std::string(TESSEL_KEY_DIGITS, 'F') + "\n", false},
        {"9999 " + hex + "\n", false},
    };
    for (const Case& c : cases) {
        int port = 0;
        std::string read;
        EXPECT_EQ(tessel_key_file_read(c.text, port, read), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(read, hex);
        }
    }
}

}  // namespace
