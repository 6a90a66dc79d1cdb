// The growable array and the character helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vimremote/char_helpers.h"
#include "vimremote/grow_array.h"
#include "refusing_heap.h"

// Checks how a growable array grows, appends, clears and refuses, and then how the character
// helpers skip blanks and value hex digits. filled_array() gives used items a known pattern, so a
// test can tell kept bytes from the free ones, which all_zero() expects to be zero. Many tests
// walk a table of cases and name the current one in the trace. A copied GrowArray shares its
// storage with the original, so only one of the two may be cleared.
static bool all_zero(const void* data, std::size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i)
        if (p[i] != 0) return false;
    return true;
}

// An array of `item_size`-byte items with `capacity` items of storage of
// which `length` are in use, each byte of item i holding i + 1.
static GrowArray filled_array(int item_size, int grow_step, int capacity,
                              int length) {
    GrowArray array;
    // Step 0 makes ga_grow() allocate exactly `capacity` items. The wanted step is set only at the
    // end, since a step of 5 would turn a capacity of 3 into 5.
    ga_init2(&array, item_size, 0);
    EXPECT_EQ(ga_grow(&array, capacity), 1);
    for (int i = 0; i < length; ++i)
        std::memset(static_cast<char*>(array.data) + i * item_size, i + 1,
                    static_cast<std::size_t>(item_size));
    array.length = length;
    array.grow_step = grow_step;
    return array;
}

TEST(GrowArray, FirstGrowthTakesTheGrowStepOfZeroedStorage) {
    GrowArray array;
    ga_init2(&array, 12, 5);
    // The request for 1 item is below the step of 5, so the step wins: 5 items of 12 bytes, the 60
    // bytes checked below.
    EXPECT_EQ(ga_grow(&array, 1), 1);
    EXPECT_EQ(array.capacity, 5);
    EXPECT_EQ(array.length, 0);
    ASSERT_NE(array.data, nullptr);
    EXPECT_TRUE(all_zero(array.data, 60));
    void* storage = array.data;
    // Growing reserves room but leaves the length at 0, so one more item still fits in 5 and the
    // storage must not move.
    EXPECT_EQ(ga_grow(&array, 1), 1);
    EXPECT_EQ(array.data, storage);
    EXPECT_EQ(array.capacity, 5);
    ga_clear(&array);
}

TEST(GrowArray, GrowthCountsFromTheUsedLength) {
    struct Case {
        int grow_step, capacity, length, n, expected_capacity;
    };
    // Storage grows only if length + n exceeds the capacity, and then to length plus the larger of
    // n and the step. With step 5, length 8 and n 7, 15 exceeds 10 and the new capacity is 8 + 7 =
    // 15.
    const Case cases[] = {
        {5, 10, 8, 3, 13},   // 8 + 5, not 10 + 5
        {5, 10, 8, 7, 15},   // the request beats the step
        {0, 4, 4, 1, 5},     // step 0: exactly what is asked
        {-3, 4, 4, 2, 6},    // step below 0: the same
        {5, 10, 8, 2, 10},   // room enough: unchanged
        {5, 10, 8, -4, 10},  // a request below 0 never grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.grow_step << " n " << c.n);
        GrowArray array = filled_array(3, c.grow_step, c.capacity, c.length);
        EXPECT_EQ(ga_grow(&array, c.n), 1);
        EXPECT_EQ(array.capacity, c.expected_capacity);
        EXPECT_EQ(array.length, c.length);
        const char* bytes = static_cast<const char*>(array.data);
        // Items are 3 bytes, so bytes 0 to 2 hold 1, bytes 3 to 5 hold 2, and so on: growth must
        // carry the used items over.
        for (int i = 0; i < c.length * 3; ++i) ASSERT_EQ(bytes[i], i / 3 + 1);
        // The rest must be zero up to the new capacity. In the first case that is (13 - 8) * 3 =
        // 15 bytes, some from the old storage and some new.
        EXPECT_TRUE(all_zero(bytes + c.length * 3,
                             static_cast<std::size_t>((array.capacity - c.length) * 3)));
        ga_clear(&array);
    }
}

// Nothing asked of an empty array already fits its capacity of 0, so the step of 5 does not come
// into play and there is nothing to clear afterwards.
TEST(GrowArray, RequestOfNothingTakesNoStorage) {
    GrowArray array;
    ga_init2(&array, 4, 5);
    EXPECT_EQ(ga_grow(&array, 0), 1);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.capacity, 0);
    ga_concat(&array, "");
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.length, 0);
}

TEST(GrowArray, ConcatAppendsTheBytesWithoutTheirZero) {
    GrowArray array;
    ga_init2(&array, 1, 10);
    ga_concat(&array, "abc");
    EXPECT_EQ(array.capacity, 10);
    EXPECT_EQ(array.length, 3);
    EXPECT_EQ(std::memcmp(array.data, "abc\0\0\0\0\0\0\0", 10), 0);
    ga_concat(&array, "defghijklm");  // 3 + 10 > 10: grows to 3 + 10
    EXPECT_EQ(array.capacity, 13);
    // The array is now full and has no terminating zero, so the length must be given to the
    // string.
    EXPECT_EQ(std::string(static_cast<char*>(array.data), 13), "abcdefghijklm");
    ga_clear(&array);
}

TEST(GrowArray, AppendStoresTheLowByteAndGrowsByTheStepOrOne) {
    struct Case {
        int grow_step, expected_capacity;
    };
    // The array starts full with 2 items. Steps 0 and -1 still make room for the one item, giving
    // 3, while step 4 gives 2 + 4 = 6.
    for (const Case& c : {Case{0, 3}, Case{-1, 3}, Case{4, 6}}) {
        SCOPED_TRACE(c.grow_step);
        GrowArray array = filled_array(1, c.grow_step, 2, 2);
        ga_append(&array, 321);  // 0x141
        EXPECT_EQ(array.capacity, c.expected_capacity);
        EXPECT_EQ(array.length, 3);
        EXPECT_EQ(static_cast<unsigned char*>(array.data)[2], 65);
        ga_clear(&array);
    }
}

TEST(GrowArray, ClearKeepsItemSizeAndStepAndMayRepeat) {
    GrowArray array = filled_array(8, 7, 4, 2);
    // The second round clears an array that has no storage any more, which must do no harm.
    for (int round = 0; round < 2; ++round) {
        ga_clear(&array);
        EXPECT_EQ(array.data, nullptr);
        EXPECT_EQ(array.capacity, 0);
        EXPECT_EQ(array.length, 0);
        EXPECT_EQ(array.item_size, 8);
        EXPECT_EQ(array.grow_step, 7);
    }
    EXPECT_EQ(ga_grow(&array, 1), 1);
    EXPECT_EQ(array.capacity, 7);
    ga_clear(&array);
}

TEST(GrowArray, InitLeavesStorageAndKeepsOrSetsSizes) {
    GrowArray array = filled_array(2, 3, 4, 4);
    // ga_init() sets the data pointer to null, so this copy is the only way left to free the
    // block.
    void* storage = array.data;
    ga_init(&array);
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.length, 0);
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.item_size, 2);
    EXPECT_EQ(array.grow_step, 3);
    ga_init2(&array, 9, 11);
    EXPECT_EQ(array.item_size, 9);
    EXPECT_EQ(array.grow_step, 11);
    std::free(storage);  // ga_init does not release it
}

// Compares the data pointers and not the bytes, so storage that was moved counts as a change even
// if its contents are equal.
static bool same_array(const GrowArray& a, const GrowArray& b) {
    return a.length == b.length && a.capacity == b.capacity &&
           a.item_size == b.item_size && a.grow_step == b.grow_step &&
           a.data == b.data;
}

TEST(GrowArray, RefusedStorageLeavesTheArrayAsItWas) {
    const std::vector<std::pair<const char*, std::function<void(GrowArray*)>>>
        operations = {
            {"grow", [](GrowArray* a) { EXPECT_EQ(ga_grow(a, 1), 0); }},
            {"concat", [](GrowArray* a) { ga_concat(a, "xyz"); }},
            {"append", [](GrowArray* a) { ga_append(a, 'x'); }},
        };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.first);
        // All 3 items are in use, so each operation has to ask the heap for more and meets the
        // refusal.
        GrowArray array = filled_array(1, 4, 3, 3);
        GrowArray before = array;
        heap_set_refusing(true);
        operation.second(&array);
        // Refusal ends before the checks, so that only the operation itself runs under it. Concat
        // and append are called for no result here, so the unchanged array is what shows that they
        // gave up.
        heap_set_refusing(false);
        EXPECT_TRUE(same_array(array, before));
        EXPECT_EQ(std::memcmp(array.data, "\1\2\3", 3), 0);
        ga_clear(&array);
    }
}

// Sizes beyond the signed 32-bit range are refused before the heap is asked.
TEST(GrowArray, OverflowingSizesAreRefused) {
    struct Case {
        const char* what;
        GrowArray array;
        int n;
    };
    // The first case needs 2^20 * 2^12 = 2^32 bytes. In the second, adding 2 items to INT_MAX - 1
    // passes INT_MAX. In the third, 1 item would just fit, but the step of INT_MAX does not. The
    // lengths are made up and there is no storage behind them, so ga_grow() must refuse before it
    // touches any data.
    const Case cases[] = {
        {"bytes", {0, 0, 1 << 20, 0, nullptr}, 1 << 12},
        {"items", {INT_MAX - 1, INT_MAX - 1, 1, 5, nullptr}, 2},
        {"items at the step", {INT_MAX - 1, INT_MAX - 1, 1, INT_MAX, nullptr}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GrowArray array = c.array;
        EXPECT_EQ(ga_grow(&array, c.n), 0);
        EXPECT_TRUE(same_array(array, c.array));
    }
}

TEST(CharHelpers, SkipwhiteStopsAtTheFirstOtherByte) {
    struct Case {
        const char* text;
        std::size_t expected_offset;
    };
    // Only spaces and tabs are skipped: a newline stops the scan at once, as does the end of the
    // string.
    const Case cases[] = {{"\t  x", 3}, {"", 0}, {" \t \t", 4}, {"x ", 0},
                          {"\n x", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(skipwhite(c.text), c.text + c.expected_offset);
    }
}

TEST(CharHelpers, HexDigitsAreRecognisedAndValued) {
    for (int c : {48, 57, 65, 70, 97, 102}) EXPECT_EQ(vim_isxdigit(c), 1) << c;
    // These are the neighbours of the three digit ranges, then values outside a byte. 304 is 256 +
    // '0', so its low byte alone would pass for a digit; the whole int has to be tested.
    for (int c : {47, 58, 64, 71, 96, 103, -1, 304, 256 + 'a'})
        EXPECT_EQ(vim_isxdigit(c), 0) << c;
    struct Case {
        int c, value;
    };
    // hex2nr() does not reject other characters: 'g' comes back as its distance from '0', 103 - 48
    // = 55.
    for (const Case& c : {Case{'0', 0}, Case{'7', 7}, Case{'A', 10}, Case{'F', 15},
                          Case{'a', 10}, Case{'f', 15}, Case{'g', 55}})
        EXPECT_EQ(hex2nr(c.c), c.value) << c.c;
}
