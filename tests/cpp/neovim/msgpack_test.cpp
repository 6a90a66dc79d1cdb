// The msgpack codec: what the writer makes reads back, every type is read
// and skipped, and no cut, oversized or overly nested input is read past
// its end (each input lies in a buffer of exactly its size, for the
// address sanitizer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neovim/msgpack.h"

namespace {

using msgpack::Kind;
using msgpack::Scan;

const msgpack::Limits limits{1 << 20, 64};

Scan scan_exact(const std::string& bytes, std::size_t size, std::size_t& length,
                const msgpack::Limits& with = limits) {
    std::vector<char> exact(bytes.begin(), bytes.begin() + static_cast<long>(size));
    return msgpack::scan(std::string_view(exact.data(), exact.size()), with, length);
}

std::string bytes_of(std::initializer_list<int> list) {
    std::string out;
    for (int byte : list) out += static_cast<char>(byte);
    return out;
}

struct Encoded {
    std::string bytes;
    Kind kind;
    std::uint64_t number;  // integer bits, boolean, array items, map pairs, ext type
    std::size_t data;      // str, bin, ext: data bytes
};

// One value of every type and width (the writer makes the shortest form;
// the reader takes any).
std::vector<Encoded> every_type() {
    std::string s40(40, 's'), s300(300, 't');
    return {
        {bytes_of({0xC0}), Kind::nil, 0, 0},
        {bytes_of({0xC2}), Kind::boolean, 0, 0},
        {bytes_of({0xC3}), Kind::boolean, 1, 0},
        {bytes_of({0x7F}), Kind::integer, 127, 0},
        {bytes_of({0xFF}), Kind::integer, ~0ull, 0},
        {bytes_of({0xE0}), Kind::integer, static_cast<std::uint64_t>(-32), 0},
        {bytes_of({0xCC, 0xFF}), Kind::integer, 255, 0},
        {bytes_of({0xCD, 0x01, 0x00}), Kind::integer, 256, 0},
        {bytes_of({0xCE, 0xFF, 0xFF, 0xFF, 0xFF}), Kind::integer, 0xFFFFFFFFull, 0},
        {bytes_of({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Kind::integer, ~0ull, 0},
        {bytes_of({0xD0, 0x80}), Kind::integer, static_cast<std::uint64_t>(-128), 0},
        {bytes_of({0xD1, 0xFF, 0xFE}), Kind::integer, static_cast<std::uint64_t>(-2), 0},
        {bytes_of({0xD2, 0x00, 0x00, 0x00, 0x05}), Kind::integer, 5, 0},
        {bytes_of({0xD3, 0x80, 0, 0, 0, 0, 0, 0, 0}), Kind::integer, 1ull << 63, 0},
        {bytes_of({0xCA, 0x3F, 0xC0, 0x00, 0x00}), Kind::real, 0, 0},
        {bytes_of({0xCB, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}), Kind::real, 0, 0},
        {bytes_of({0xA3}) + "abc", Kind::str, 0, 3},
        {bytes_of({0xD9, 40}) + s40, Kind::str, 0, 40},
        {bytes_of({0xDA, 0x01, 0x2C}) + s300, Kind::str, 0, 300},
        {bytes_of({0xDB, 0x00, 0x00, 0x00, 0x05}) + "fives", Kind::str, 0, 5},
        {bytes_of({0xC4, 2, 0, 1}), Kind::bin, 0, 2},
        {bytes_of({0xC5, 0x01, 0x2C}) + s300, Kind::bin, 0, 300},
        {bytes_of({0xC6, 0, 0, 0, 1, 9}), Kind::bin, 0, 1},
        {bytes_of({0xD4, 1, 7}), Kind::ext, 1, 1},
        {bytes_of({0xD5, 2, 7, 7}), Kind::ext, 2, 2},
        {bytes_of({0xD6, 3}) + std::string(4, 'e'), Kind::ext, 3, 4},
        {bytes_of({0xD7, 0xFF}) + std::string(8, 'e'), Kind::ext, 255, 8},
        {bytes_of({0xD8, 5}) + std::string(16, 'e'), Kind::ext, 5, 16},
        {bytes_of({0xC7, 3, 6}) + "abc", Kind::ext, 6, 3},
        {bytes_of({0xC8, 0, 2, 6}) + "ab", Kind::ext, 6, 2},
        {bytes_of({0xC9, 0, 0, 0, 1, 6}) + "a", Kind::ext, 6, 1},
        {bytes_of({0x92, 0x01, 0xA1, 'x'}), Kind::array, 2, 0},
        {bytes_of({0xDC, 0, 1, 0xC0}), Kind::array, 1, 0},
        {bytes_of({0xDD, 0, 0, 0, 2, 0xC2, 0xC3}), Kind::array, 2, 0},
        {bytes_of({0x81, 0xA1, 'k', 0x92, 0x01, 0x02}), Kind::map, 1, 0},
        {bytes_of({0xDE, 0, 1, 0x01, 0x02}), Kind::map, 1, 0},
        {bytes_of({0xDF, 0, 0, 0, 1, 0xC0, 0x80}), Kind::map, 1, 0},
    };
}

TEST(Msgpack, EveryTypeIsReadAndSkipped) {
    for (const Encoded& value : every_type()) {
        SCOPED_TRACE(testing::PrintToString(value.bytes.substr(0, 12)));
        std::size_t length = 0;
        ASSERT_EQ(scan_exact(value.bytes, value.bytes.size(), length), Scan::whole);
        EXPECT_EQ(length, value.bytes.size());

        msgpack::Reader head(value.bytes, limits);
        const msgpack::Item item = head.next();
        ASSERT_TRUE(head.ok());
        EXPECT_EQ(item.kind, value.kind);
        if (value.kind == Kind::real) {
            EXPECT_EQ(item.real, 1.5);
        } else if (value.kind != Kind::str && value.kind != Kind::bin) {
            EXPECT_EQ(item.number, value.number);
        }
        EXPECT_EQ(item.bytes.size(), value.data);
        // Only the signed types hold negative numbers; uint 64 holds 2^64 - 1.
        const bool signed_type = value.bytes[0] == '\xFF' || value.bytes[0] == '\xE0' ||
                                 (value.bytes[0] >= '\xD0' && value.bytes[0] <= '\xD3');
        if (value.kind == Kind::integer) {
            EXPECT_EQ(item.negative, signed_type && static_cast<std::int64_t>(value.number) < 0);
        }

        // Inside an array, skipping the value lands on what follows it.
        std::string wrapped = bytes_of({0x92}) + value.bytes + bytes_of({0x2A});
        msgpack::Reader reader(wrapped, limits);
        reader.array();
        reader.skip();
        const std::uint64_t after = reader.uint();
        ASSERT_TRUE(reader.ok());
        EXPECT_EQ(after, 42u);
        EXPECT_TRUE(reader.at_end());
    }
}

// `value` in the format `type` (0xCC to 0xD3), big-endian as msgpack has it.
std::string integer_as(int type, std::uint64_t value) {
    static const std::size_t widths[] = {1, 2, 4, 8, 1, 2, 4, 8};
    const std::size_t width = widths[type - 0xCC];
    std::string out(1, static_cast<char>(type));
    for (std::size_t i = width; i-- > 0;) out += static_cast<char>((value >> (i * 8)) & 0xFF);
    return out;
}

// Whether `value` fits the format `type` (uint 8 to uint 64, int 8 to int 64).
bool fits(int type, std::int64_t value) {
    switch (type) {
    case 0xCC: return value >= 0 && value <= 0xFF;
    case 0xCD: return value >= 0 && value <= 0xFFFF;
    case 0xCE: return value >= 0 && value <= 0xFFFFFFFFll;
    case 0xCF: return value >= 0;
    case 0xD0: return value >= INT8_MIN && value <= INT8_MAX;
    case 0xD1: return value >= INT16_MIN && value <= INT16_MAX;
    case 0xD2: return value >= INT32_MIN && value <= INT32_MAX;
    default: return true;
    }
}

TEST(Msgpack, IntegersOfEveryWidthDecodeToTheirValue) {
    // The boundaries of each width, in every format that holds them, and the
    // fixints; a negative number must come back negative at every width.
    const std::int64_t values[] = {0, 1, -1, -32, -33, 127, 128, -128, -129, 255, 256,
                                   32767, 32768, -32768, -32769, 65535, 65536,
                                   INT32_MAX, INT32_MIN, 0xFFFFFFFFll, 0x100000000ll,
                                   INT64_MAX, INT64_MIN};
    std::vector<std::pair<std::string, std::int64_t>> encodings;
    for (std::int64_t value : values) {
        if (value >= -32 && value <= 127)
            encodings.emplace_back(std::string(1, static_cast<char>(value)), value);
        for (int type = 0xCC; type <= 0xD3; ++type)
            if (fits(type, value))
                encodings.emplace_back(integer_as(type, static_cast<std::uint64_t>(value)), value);
    }
    for (const auto& [bytes, value] : encodings) {
        SCOPED_TRACE(testing::PrintToString(bytes) + " holds " + std::to_string(value));
        msgpack::Reader reader(bytes, limits);
        const msgpack::Item item = reader.next();
        ASSERT_TRUE(reader.ok());
        ASSERT_EQ(item.kind, Kind::integer);
        EXPECT_EQ(item.negative, value < 0);
        EXPECT_EQ(static_cast<std::int64_t>(item.number), value);
        EXPECT_TRUE(reader.at_end());
        // uint() takes exactly the numbers that are not negative.
        msgpack::Reader as_uint(bytes, limits);
        const std::uint64_t number = as_uint.uint();
        EXPECT_EQ(as_uint.ok(), value >= 0);
        if (value >= 0) {
            EXPECT_EQ(number, static_cast<std::uint64_t>(value));
        }
    }
    // uint 64 holds 2^64 - 1, which is no negative number.
    const std::string largest = integer_as(0xCF, ~0ull);
    msgpack::Reader reader(largest, limits);
    EXPECT_EQ(reader.uint(), ~0ull);
    EXPECT_TRUE(reader.ok());
}

TEST(Msgpack, WriterRoundTrips) {
    const std::uint64_t numbers[] = {0, 127, 128, 255, 256, 65535, 65536,
                                     0xFFFFFFFFull, 0x100000000ull, ~0ull};
    const std::size_t sizes[] = {0, 15, 16, 31, 32, 255, 256, 65535, 65536};
    for (std::uint64_t number : numbers) {
        std::string out;
        msgpack::put_uint(out, number);
        msgpack::Reader reader(out, limits);
        EXPECT_EQ(reader.uint(), number);
        EXPECT_TRUE(reader.ok() && reader.at_end());
    }
    for (std::size_t size : sizes) {
        std::string out, text(size, 'q');
        msgpack::put_str(out, text);
        msgpack::put_array(out, static_cast<std::uint32_t>(size));
        for (std::size_t i = 0; i < size; ++i) msgpack::put_nil(out);
        msgpack::Reader reader(out, limits);
        EXPECT_EQ(reader.str(), text);
        EXPECT_EQ(reader.array(), size);
        for (std::size_t i = 0; i < size; ++i) reader.skip();
        EXPECT_TRUE(reader.ok() && reader.at_end());
    }
}

// A read of the wrong kind, or of bytes that are no item, sets the error;
// it stays, and every read after it gives nothing and moves nothing.
TEST(Msgpack, AFailedReadStays) {
    std::string out;
    msgpack::put_str(out, "x");
    msgpack::put_uint(out, 7);
    msgpack::Reader reader(out, limits);
    EXPECT_EQ(reader.peek().kind, Kind::str);
    EXPECT_EQ(reader.uint(), 0u);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(reader.str(), "");
    EXPECT_EQ(reader.next().kind, Kind::nil);
    reader.skip();
    EXPECT_FALSE(reader.ok() || reader.at_end());

    msgpack::Reader right(out, limits);
    EXPECT_EQ(right.str(), "x");
    EXPECT_EQ(right.uint(), 7u);
    EXPECT_TRUE(right.ok() && right.at_end());
    EXPECT_EQ(right.next().kind, Kind::nil);  // past the end
    EXPECT_FALSE(right.ok());

    const std::string unused = bytes_of({0xC1, 0x01});
    msgpack::Reader refused(unused, limits);
    refused.peek();
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.uint(), 0u);
}

// Every cut of a value, and of a message nesting all types, needs more; the
// reader refuses to read the cut ones.
TEST(Msgpack, CutInputNeedsMoreAtEveryLength) {
    std::vector<Encoded> values = every_type();
    std::string message = bytes_of({0xDC, 0});
    message += static_cast<char>(values.size());
    for (const Encoded& value : values) message += value.bytes;
    values.push_back({message, Kind::array, 0, 0});
    for (const Encoded& value : values) {
        for (std::size_t cut = 0; cut < value.bytes.size(); ++cut) {
            std::size_t length = 0;
            ASSERT_EQ(scan_exact(value.bytes, cut, length), Scan::need_more) << cut;
            std::vector<char> exact(value.bytes.begin(), value.bytes.begin() + static_cast<long>(cut));
            msgpack::Reader reader(std::string_view(exact.data(), exact.size()), limits);
            if (value.kind != Kind::array && value.kind != Kind::map) {
                msgpack::Reader head = reader;
                head.next();
                EXPECT_FALSE(head.ok()) << cut;
            }
            reader.skip();
            EXPECT_FALSE(reader.ok()) << cut;
        }
        // Fed one byte more each time, the scanner goes on to the same end.
        msgpack::Scanner scanner(limits);
        std::size_t length = 0;
        for (std::size_t size = 0; size < value.bytes.size(); ++size)
            ASSERT_EQ(scanner.scan(std::string_view(value.bytes).substr(0, size), length),
                      Scan::need_more);
        ASSERT_EQ(scanner.scan(value.bytes, length), Scan::whole);
        EXPECT_EQ(length, value.bytes.size());
    }
}

// A claimed length or count beyond the limit is invalid from its head on,
// before any of its bytes come; within the limit it waits for them.
TEST(Msgpack, HugeLengthsAreInvalidAtOnce) {
    const msgpack::Limits small{100, 8};
    struct Case { std::string head; Scan verdict; } cases[] = {
        {bytes_of({0xDB, 0xFF, 0xFF, 0xFF, 0xFF}), Scan::invalid},
        {bytes_of({0xC6, 0x80, 0x00, 0x00, 0x00}), Scan::invalid},
        {bytes_of({0xC9, 0xFF, 0xFF, 0xFF, 0xF0, 0x01}), Scan::invalid},
        {bytes_of({0xDD, 0xFF, 0xFF, 0xFF, 0xFF}), Scan::invalid},
        {bytes_of({0xDF, 0x80, 0x00, 0x00, 0x00}), Scan::invalid},
        {bytes_of({0xDE, 0x00, 0x31}), Scan::invalid},  // 49 pairs are 98 items after 3 bytes
        {bytes_of({0xDE, 0x00, 0x30}), Scan::need_more},
        {bytes_of({0xDA, 0x00, 0x61}), Scan::need_more},  // 97 bytes after a 3-byte head: 100
        {bytes_of({0xDA, 0x00, 0x62}), Scan::invalid},
        {bytes_of({0xC1}), Scan::invalid},
    };
    for (const Case& c : cases) {
        std::size_t length = 0;
        EXPECT_EQ(scan_exact(c.head, c.head.size(), length, small), c.verdict)
            << testing::PrintToString(c.head);
    }
    // A value of exactly the limit is whole; any more bytes in it are not.
    std::string full = bytes_of({0xDA, 0x00, 0x61}) + std::string(97, 'x');
    std::size_t length = 0;
    EXPECT_EQ(scan_exact(full, full.size(), length, small), Scan::whole);
    std::string endless = bytes_of({0xDC, 0xFF, 0xFF}) + std::string(200, '\xC0');
    EXPECT_EQ(scan_exact(endless, endless.size(), length, small), Scan::invalid);
}

std::string nested(std::size_t depth) {
    return std::string(depth, '\x91') + bytes_of({0xC0});
}

TEST(Msgpack, NestingDeeperThanTheLimitIsInvalid) {
    std::size_t length = 0;
    EXPECT_EQ(scan_exact(nested(64), 65, length), Scan::whole);
    EXPECT_EQ(scan_exact(nested(65), 66, length), Scan::invalid);
    // Maps count as deep as arrays; a very deep input ends at the limit.
    std::string maps = bytes_of({0x91}) + std::string(64, '\x81');
    EXPECT_EQ(scan_exact(maps + "\xC0", maps.size() + 1, length), Scan::invalid);
    std::string deep = nested(1000000);
    EXPECT_EQ(scan_exact(deep, deep.size(), length), Scan::invalid);
}

}  // namespace
