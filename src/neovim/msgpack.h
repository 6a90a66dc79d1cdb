// msgpack, the encoding of Neovim's RPC: a writer of the few types a request
// needs, and a reader of any value that never reads past what has arrived.
// A value is first scanned whole (within a size and a nesting limit), then
// read item by item, skipping what is not needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msgpack {

void put_array(std::string& out, std::uint32_t count);
void put_uint(std::string& out, std::uint64_t value);
void put_str(std::string& out, std::string_view text);
void put_nil(std::string& out);

struct Limits {
    std::size_t max_bytes;  // a value that would be longer is invalid
    std::size_t max_depth;  // arrays and maps nested deeper are invalid
};

enum class Scan {
    whole,      // `length` bytes at the front are one value
    need_more,  // a beginning that is valid so far
    invalid,    // no msgpack value within the limits, whatever may follow
};

// Whether `data` begins with one whole value. A length or count claimed
// beyond the limit is invalid at once, before its bytes arrive.
Scan scan(std::string_view data, const Limits& limits, std::size_t& length);

// The same over bytes that arrive in pieces: each call goes on from where
// the last one stopped, so a value is walked once however it is cut.
class Scanner {
public:
    explicit Scanner(const Limits& limits) : limits_(limits) {}
    // `data` is what the last call saw, with more bytes at its end.
    Scan scan(std::string_view data, std::size_t& length);
    // Starts over, for the value that follows a whole one.
    void reset();

private:
    Limits limits_;
    std::vector<std::uint64_t> left_{1};  // elements still to read per open level
    std::size_t at_ = 0;
};

enum class Kind { nil, boolean, integer, real, str, bin, array, map, ext };

// One item of a value: a scalar, or the head of an array or map (its
// elements are the items that follow).
struct Item {
    Kind kind = Kind::nil;
    bool negative = false;      // integer: below zero (`number` holds its bits)
    std::uint64_t number = 0;   // boolean 0/1, integer, array items, map pairs, ext type
    double real = 0;            // real
    std::string_view bytes;     // str, bin and ext data
};

// A cursor over bytes that scan() found to be whole values. Every read
// checks its bounds anyway. A read that fails (bytes that are no item, or
// an item of another type than asked for) sets the error, which stays:
// every read after it gives a nil item, 0 or no text and moves nothing, so a
// message is read straight through and ok() asked once at the end.
class Reader {
public:
    Reader(std::string_view data, const Limits& limits) : data_(data), limits_(limits) {}

    bool ok() const { return ok_; }
    bool at_end() const { return at_ == data_.size(); }
    // The next item, without moving.
    Item peek();
    // The next item; for an array or map, the cursor stops before its elements.
    Item next();
    // Passes one whole value, elements and all.
    void skip();
    // The next item when it is an array (its item count) / a non-negative
    // integer / a str.
    std::uint64_t array();
    std::uint64_t uint();
    std::string_view str();

private:
    // The next item and the position after its head.
    Item look(std::size_t& after);
    // The next item when it is of `kind`.
    Item expect(Kind kind);

    std::string_view data_;
    Limits limits_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace msgpack
