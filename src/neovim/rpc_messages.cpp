// Neovim's msgpack-RPC messages: [0, msgid, method, params] a request,
// [1, msgid, error, result] its response, [2, method, params] a notification.
#include "neovim/rpc_messages.h"

#include <cstdio>

namespace neovim {

namespace {

enum : std::uint64_t { request = 0, response = 1, notification = 2 };

bool value_text(msgpack::Reader& reader, std::string& text);

bool array_text(msgpack::Reader& reader, std::uint64_t count, std::string& text) {
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i > 0) text += '\n';
        if (!value_text(reader, text)) return false;
    }
    return true;
}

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
bool value_text(msgpack::Reader& reader, std::string& text) {
    msgpack::Reader head = reader;
    msgpack::Item item;
    if (!head.next(item)) return false;
    switch (item.kind) {
    case msgpack::Kind::nil: break;
    case msgpack::Kind::boolean: text += item.number != 0 ? "v:true" : "v:false"; break;
    case msgpack::Kind::integer:
    case msgpack::Kind::real: number_text(item, text); break;
    case msgpack::Kind::str:
    case msgpack::Kind::bin: text.append(item.bytes.data(), item.bytes.size()); break;
    case msgpack::Kind::array: reader = head; return array_text(reader, item.number, text);
    case msgpack::Kind::map:
    case msgpack::Kind::ext: return reader.skip();
    }
    reader = head;
    return true;
}

// The message of an error, [type, "message"]; an error of another shape
// gives its own text.
bool error_text(msgpack::Reader& reader, std::string& text) {
    msgpack::Reader pair = reader;
    std::uint64_t count = 0;
    if (!pair.array(count) || count < 2) return value_text(reader, text);
    if (!pair.skip() || !value_text(pair, text)) return false;
    for (std::uint64_t i = 2; i < count; ++i)
        if (!pair.skip()) return false;
    reader = pair;
    return true;
}

// The response's error and result, into `answer`.
bool read_answer(msgpack::Reader& reader, Outcome& answer) {
    msgpack::Reader error = reader;
    msgpack::Item item;
    if (!error.next(item)) return false;
    answer.text.clear();
    if (item.kind == msgpack::Kind::nil) {
        answer.delivery = Delivery::answered;
        return value_text(error, answer.text);
    }
    answer.delivery = Delivery::error_answer;
    return error_text(reader, answer.text);
}

// One whole message: answered when it is the response to a msgid in
// `awaited`, which it sets.
Intake take_one(std::string_view message, const std::set<std::uint32_t>& awaited,
                std::uint32_t& answered, Outcome& answer) {
    msgpack::Reader reader(message, message_limits);
    std::uint64_t count = 0, type = 0, msgid = 0;
    std::string_view method;
    if (!reader.array(count) || !reader.uint(type)) return Intake::garbage;
    if (type == notification && count == 3)
        return reader.str(method) ? Intake::waiting : Intake::garbage;
    if ((type != request && type != response) || count != 4 || !reader.uint(msgid))
        return Intake::garbage;
    if (type == request || msgid > 0xFFFFFFFFu ||
        awaited.count(static_cast<std::uint32_t>(msgid)) == 0)
        return Intake::waiting;
    answered = static_cast<std::uint32_t>(msgid);
    return read_answer(reader, answer) ? Intake::answered : Intake::garbage;
}

}  // namespace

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
        scanner.reset();
        intake = take_one(rest.substr(0, length), awaited, msgid, answer);
        rest.remove_prefix(length);
    }
    arrived.erase(0, arrived.size() - rest.size());
    return intake;
}

}  // namespace neovim
