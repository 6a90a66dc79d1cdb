// Neovim's msgpack-RPC messages: [0, msgid, method, params] a request,
// [1, msgid, error, result] its response, [2, method, params] a notification.
#include "neovim/rpc_messages.h"

#include <cstdio>

namespace neovim {

namespace {

enum : std::uint64_t { request = 0, response = 1, notification = 2 };

// Declared ahead because it and array_text call each other for nested arrays. The scan that
// precedes reading bounds the nesting, and with it this recursion.
void value_text(msgpack::Reader& reader, std::string& text);

// Nested arrays come out flat, an element per line: [1, [2, 3]] gives 1, 2 and 3 on three lines. A
// nil element leaves its line empty.
void array_text(msgpack::Reader& reader, std::uint64_t count, std::string& text) {
    for (std::uint64_t i = 0; i < count && reader.ok(); ++i) {
        if (i > 0) text += '\n';
        value_text(reader, text);
    }
}

// A negative integer is held as its 64-bit two's complement, so -1 has to be cast back to signed
// or it would print as 18446744073709551615.
void number_text(const msgpack::Item& item, std::string& text) {
    char digits[32];
    if (item.kind == msgpack::Kind::real)
        std::snprintf(digits, sizeof digits, "%g", item.real);
    else if (item.negative)
        std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(item.number));
    else
        std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(item.number));
    text += digits;
}

// Appends the text of the next value.
void value_text(msgpack::Reader& reader, std::string& text) {
    // A map gives no text and is skipped whole: next() would pass only its head, and its keys and
    // values would then be read as the values that follow.
    if (reader.peek().kind == msgpack::Kind::map) {
        reader.skip();
        return;
    }
    const msgpack::Item item = reader.next();  // passes a str's, bin's or ext's data too
    switch (item.kind) {
    case msgpack::Kind::nil:
    case msgpack::Kind::map:
    case msgpack::Kind::ext: break;
    case msgpack::Kind::boolean: text += item.number != 0 ? "v:true" : "v:false"; break;
    case msgpack::Kind::integer:
    case msgpack::Kind::real: number_text(item, text); break;
    case msgpack::Kind::str:
    case msgpack::Kind::bin: text.append(item.bytes.data(), item.bytes.size()); break;
    case msgpack::Kind::array: array_text(reader, item.number, text); break;
    }
}

// The message of an error, [type, "message"]; an error of another shape
// gives its own text.
void error_text(msgpack::Reader& reader, std::string& text) {
    // Only peeked, so that an error of another shape can still be read from its start.
    const msgpack::Item head = reader.peek();
    if (head.kind != msgpack::Kind::array || head.number < 2) {
        value_text(reader, text);
        return;
    }
    reader.next();
    reader.skip();
    value_text(reader, text);
    // Elements past the message are walked too, so a malformed one still sets the reader's error.
    for (std::uint64_t i = 2; i < head.number && reader.ok(); ++i) reader.skip();
}

// The response's error and result, into `answer`.
void read_answer(msgpack::Reader& reader, Outcome& answer) {
    answer.text.clear();
    // A failed read also peeks as nil; the ok() check in take_one then discards the answer.
    if (reader.peek().kind == msgpack::Kind::nil) {
        answer.delivery = Delivery::answered;
        reader.next();
        value_text(reader, answer.text);
    } else {
        answer.delivery = Delivery::error_answer;
        error_text(reader, answer.text);
    }
}

// One whole message: answered when it is the response to a msgid in
// `awaited`, which it sets.
Intake take_one(std::string_view message, const std::set<std::uint32_t>& awaited,
                std::uint32_t& answered, Outcome& answer) {
    msgpack::Reader reader(message, message_limits);
    const std::uint64_t count = reader.array();
    const std::uint64_t type = reader.uint();
    if (type == notification && count == 3) {
        reader.str();  // the method
        return reader.ok() ? Intake::waiting : Intake::garbage;
    }
    const std::uint64_t msgid = reader.uint();
    // A failed uint() gives 0, the same as `request`, so ok() is asked before the type counts.
    if (!reader.ok() || (type != request && type != response) || count != 4)
        return Intake::garbage;
    // The range is checked before narrowing, or msgid 0x100000001 would pass for 1. Requests and
    // responses no longer awaited are passed over.
    if (type == request || msgid > 0xFFFFFFFFu ||
        awaited.count(static_cast<std::uint32_t>(msgid)) == 0)
        return Intake::waiting;
    answered = static_cast<std::uint32_t>(msgid);
    read_answer(reader, answer);
    return reader.ok() ? Intake::answered : Intake::garbage;
}

}  // namespace

// For msgid 1 the bytes are 94 00 01, A9 and the method name, then 91 and the expression as the
// one parameter.
std::string eval_request(std::uint32_t msgid, const std::string& expression) {
    std::string out;
    msgpack::put_array(out, 4);
    msgpack::put_uint(out, request);
    msgpack::put_uint(out, msgid);
    msgpack::put_str(out, "nvim_eval");
    msgpack::put_array(out, 1);
    msgpack::put_str(out, expression);
    return out;
}

// Stops at the first awaited answer, so the caller calls again until the result is no longer
// answered.
Intake take_messages(std::string& arrived, msgpack::Scanner& scanner,
                     const std::set<std::uint32_t>& awaited, std::uint32_t& msgid,
                     Outcome& answer) {
    std::string_view rest(arrived);
    Intake intake = Intake::waiting;
    while (intake == Intake::waiting) {
        std::size_t length = 0;
        msgpack::Scan scan = scanner.scan(rest, length);
        if (scan == msgpack::Scan::need_more) break;
        if (scan == msgpack::Scan::invalid) return Intake::garbage;
        // The scanner counts from the front of one message, so it starts over before `rest` moves
        // to the next.
        scanner.reset();
        intake = take_one(rest.substr(0, length), awaited, msgid, answer);
        rest.remove_prefix(length);
    }
    // Erased only now because `rest` points into `arrived`. With messages of 20 and 25 bytes in
    // 50, 45 go and the 5 of an unfinished one stay, where the scanner left off.
    arrived.erase(0, arrived.size() - rest.size());
    return intake;
}

}  // namespace neovim
