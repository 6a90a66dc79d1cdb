// msgpack's writer and reader. Every item begins with a head of a size
// that its first byte fixes (the type byte and its length, value or ext type
// fields); what follows the head is the item's data or its elements.
#include "neovim/msgpack.h"

#include <cstring>

namespace msgpack {

namespace {

void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// The head's size in bytes, from its first byte; 0 for the unused 0xC1.
std::size_t head_size(unsigned char first) {
    if (first <= 0xBF || first >= 0xE0) return 1;  // fixint, fixmap, fixarray, fixstr
    static const unsigned char sizes[0xE0 - 0xC0] = {
        1, 0, 1, 1,           // nil, unused, false, true
        2, 3, 5,              // bin 8/16/32
        3, 4, 6,              // ext 8/16/32 (length and type)
        5, 9,                 // float 32/64
        2, 3, 5, 9,           // uint 8/16/32/64
        2, 3, 5, 9,           // int 8/16/32/64
        2, 2, 2, 2, 2,        // fixext 1/2/4/8/16 (type)
        2, 3, 5,              // str 8/16/32
        3, 5, 3, 5,           // array 16/32, map 16/32
    };
    return sizes[first - 0xC0];
}

std::uint64_t big_endian(const unsigned char* at, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | at[i];
    return value;
}

// What a head says: the item, and how many data bytes and elements follow.
struct Head {
    Item item;
    std::uint64_t data = 0;
    std::uint64_t elements = 0;
};

void set_integer(Head& head, std::uint64_t bits, bool is_signed, std::size_t bytes) {
    head.item.kind = Kind::integer;
    if (is_signed && bytes < 8 && (bits >> (bytes * 8 - 1)) != 0)
        bits |= ~std::uint64_t{0} << (bytes * 8);  // sign extension
    head.item.number = bits;
    head.item.negative = is_signed && (bits >> 63) != 0;
}

void set_real(Head& head, std::uint64_t bits, std::size_t bytes) {
    head.item.kind = Kind::real;
    if (bytes == 4) {
        auto narrow = static_cast<std::uint32_t>(bits);
        float value;
        std::memcpy(&value, &narrow, sizeof value);
        head.item.real = value;
    } else {
        std::memcpy(&head.item.real, &bits, sizeof head.item.real);
    }
}

void set_sized(Head& head, Kind kind, std::uint64_t length) {
    head.item.kind = kind;
    if (kind == Kind::array || kind == Kind::map) {
        head.item.number = length;
        head.elements = kind == Kind::map ? 2 * length : length;
    } else {
        head.data = length;
    }
}

// Decodes a head whose head_size() bytes are at `at`.
Head decode_head(const unsigned char* at) {
    Head head;
    const unsigned char first = at[0];
    const std::size_t fields = head_size(first) - 1;
    const std::uint64_t field = big_endian(at + 1, fields);
    if (first <= 0x7F) set_integer(head, first, false, 1);
    else if (first <= 0x8F) set_sized(head, Kind::map, first & 0x0F);
    else if (first <= 0x9F) set_sized(head, Kind::array, first & 0x0F);
    else if (first <= 0xBF) set_sized(head, Kind::str, first & 0x1F);
    else if (first >= 0xE0) set_integer(head, first, true, 1);
    else if (first == 0xC0) head.item.kind = Kind::nil;
    else if (first == 0xC2 || first == 0xC3) {
        head.item.kind = Kind::boolean;
        head.item.number = first == 0xC3;
    } else if (first <= 0xC6) set_sized(head, Kind::bin, field);
    else if (first <= 0xC9) {  // ext: length, then the type byte
        set_sized(head, Kind::ext, field >> 8);
        head.item.number = field & 0xFF;
    } else if (first <= 0xCB) set_real(head, field, fields);
    else if (first <= 0xCF) set_integer(head, field, false, fields);
    else if (first <= 0xD3) set_integer(head, field, true, fields);
    else if (first <= 0xD8) {  // fixext: the type byte, then 1 to 16 data bytes
        set_sized(head, Kind::ext, std::uint64_t{1} << (first - 0xD4));
        head.item.number = field;
    } else if (first <= 0xDB) set_sized(head, Kind::str, field);
    else if (first <= 0xDD) set_sized(head, Kind::array, field);
    else set_sized(head, Kind::map, field);
    return head;
}

// Reads the head at `at` and passes its data, checking both against what
// has arrived (`size`) and against the limit (`most`).
Scan take_head(std::string_view data, std::size_t most, std::size_t& at, Head& head) {
    const std::size_t size = data.size();
    if (at >= most) return Scan::invalid;
    if (at >= size) return Scan::need_more;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t head_bytes = head_size(bytes[at]);
    if (head_bytes == 0 || head_bytes > most - at) return Scan::invalid;
    if (head_bytes > size - at) return Scan::need_more;
    head = decode_head(bytes + at);
    at += head_bytes;
    // Each element takes a byte at least: a count beyond the limit is invalid.
    if (head.data > most - at || head.elements > most - at) return Scan::invalid;
    if (head.data > size - at) return Scan::need_more;
    head.item.bytes = data.substr(at, static_cast<std::size_t>(head.data));
    at += static_cast<std::size_t>(head.data);
    return Scan::whole;
}

}  // namespace

void put_array(std::string& out, std::uint32_t count) {
    if (count <= 15) {
        out += static_cast<char>(0x90 | count);
    } else if (count <= 0xFFFF) {
        out += static_cast<char>(0xDC);
        put_big_endian(out, count, 2);
    } else {
        out += static_cast<char>(0xDD);
        put_big_endian(out, count, 4);
    }
}

void put_uint(std::string& out, std::uint64_t value) {
    if (value <= 0x7F) {
        out += static_cast<char>(value);
        return;
    }
    const int bytes = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFF ? 4 : 8;
    out += static_cast<char>(bytes == 1 ? 0xCC : bytes == 2 ? 0xCD : bytes == 4 ? 0xCE : 0xCF);
    put_big_endian(out, value, bytes);
}

void put_str(std::string& out, std::string_view text) {
    const std::size_t size = text.size();
    if (size <= 31) {
        out += static_cast<char>(0xA0 | size);
    } else {
        const int bytes = size <= 0xFF ? 1 : size <= 0xFFFF ? 2 : 4;
        out += static_cast<char>(bytes == 1 ? 0xD9 : bytes == 2 ? 0xDA : 0xDB);
        put_big_endian(out, size, bytes);
    }
    out.append(text.data(), size);
}

void put_nil(std::string& out) { out += static_cast<char>(0xC0); }

Scan scan(std::string_view data, const Limits& limits, std::size_t& length) {
    Scanner scanner(limits);
    return scanner.scan(data, length);
}

Scan Scanner::scan(std::string_view data, std::size_t& length) {
    while (!left_.empty()) {
        if (left_.back() == 0) {
            left_.pop_back();
            continue;
        }
        std::size_t at = at_;
        Head head;
        Scan step = take_head(data, limits_.max_bytes, at, head);
        if (step != Scan::whole) return step;  // the next call reads this item again
        at_ = at;
        --left_.back();
        if (head.elements == 0) continue;
        if (left_.size() > limits_.max_depth) return Scan::invalid;
        left_.push_back(head.elements);
    }
    length = at_;
    return Scan::whole;
}

void Scanner::reset() {
    left_.assign(1, 1);
    at_ = 0;
}

Item Reader::look(std::size_t& after) {
    after = at_;
    Head head;
    if (ok_ && take_head(data_, data_.size(), after, head) == Scan::whole) return head.item;
    ok_ = false;
    after = at_;
    return Item{};
}

Item Reader::peek() {
    std::size_t after = 0;
    return look(after);
}

Item Reader::next() {
    std::size_t after = 0;
    Item item = look(after);
    at_ = after;
    return item;
}

void Reader::skip() {
    std::size_t length = 0;
    Limits rest{data_.size() - at_, limits_.max_depth};
    if (ok_ && scan(data_.substr(at_), rest, length) == Scan::whole) at_ += length;
    else ok_ = false;
}

Item Reader::expect(Kind kind) {
    std::size_t after = 0;
    const Item item = look(after);
    if (item.kind != kind) ok_ = false;
    if (!ok_) return Item{};
    at_ = after;
    return item;
}

std::uint64_t Reader::array() { return expect(Kind::array).number; }

std::uint64_t Reader::uint() {
    const Item item = expect(Kind::integer);
    if (item.negative) ok_ = false;
    return ok_ ? item.number : 0;
}

std::string_view Reader::str() { return expect(Kind::str).bytes; }

}  // namespace msgpack
