// The played Neovim's side of the protocol, and the messages it sends.
#include "played_neovim.h"

#include "neovim/msgpack.h"
#include "neovim/rpc_messages.h"

namespace {

// The msgid and expression of [0, msgid, "nvim_eval", [expression]].
bool parse_request(std::string_view message, std::uint32_t& msgid, std::string& expression) {
    msgpack::Reader reader(message, neovim::message_limits);
    const std::uint64_t count = reader.array();
    const std::uint64_t type = reader.uint();
    const std::uint64_t id = reader.uint();
    const std::string_view method = reader.str();
    const std::uint64_t arguments = reader.array();
    const std::string_view text = reader.str();
    if (!reader.ok() || count != 4 || type != 0 || method != "nvim_eval" || arguments != 1)
        return false;
    msgid = static_cast<std::uint32_t>(id);
    expression = std::string(text);
    return true;
}

void put_error(std::string& out, const std::string& message) {
    msgpack::put_array(out, 2);
    msgpack::put_uint(out, 0);
    msgpack::put_str(out, message);
}

}  // namespace

// Scans what has already arrived before waiting for more, since one receive may bring half a
// request or two at once. Bytes after the first whole message stay in arrived_ for the next call.
bool Peer::request(std::uint32_t& msgid, std::string& expression) {
    for (;;) {
        std::size_t length = 0;
        msgpack::Scan scan = msgpack::scan(arrived_, neovim::message_limits, length);
        if (scan == msgpack::Scan::invalid) return false;
        if (scan == msgpack::Scan::whole) {
            bool parsed = parse_request(std::string_view(arrived_).substr(0, length), msgid,
                                        expression);
            // Must follow the parse, which reads a view of arrived_. The message is dropped even
            // when it was not a valid request.
            arrived_.erase(0, length);
            return parsed;
        }
        if (!receive()) return false;
    }
}

void Peer::linger() {
    while (receive()) arrived_.clear();
}

std::string response(std::uint32_t msgid, const std::string& result) {
    std::string out;
    msgpack::put_array(out, 4);
    msgpack::put_uint(out, 1);
    msgpack::put_uint(out, msgid);
    // Nil in the error's place marks success; error_response() swaps the two, with the error third
    // and nil as the result.
    msgpack::put_nil(out);
    msgpack::put_str(out, result);
    return out;
}

std::string error_response(std::uint32_t msgid, const std::string& message) {
    std::string out;
    msgpack::put_array(out, 4);
    msgpack::put_uint(out, 1);
    msgpack::put_uint(out, msgid);
    put_error(out, message);
    msgpack::put_nil(out);
    return out;
}

std::string error_event(const std::string& message) {
    std::string out;
    // A notification has three items and no msgid, so it answers no particular request.
    msgpack::put_array(out, 3);
    msgpack::put_uint(out, 2);
    msgpack::put_str(out, "nvim_error_event");
    put_error(out, message);
    return out;
}

std::string bytes_of(std::initializer_list<int> list) {
    std::string out;
    for (int byte : list) out += static_cast<char>(byte);
    return out;
}

// Putting the msgid in the answer shows which request it belongs to: msgid 3 with "1+1" gives "3:
// 1+1".
void echo(Peer& peer) {
    std::uint32_t msgid = 0;
    std::string expression;
    while (peer.request(msgid, expression))
        if (!peer.send(response(msgid, std::to_string(msgid) + ": " + expression))) return;
}

PlayedNeovim::Play answering(std::function<std::string(std::uint32_t)> bytes) {
    // Captures bytes by value, as the play runs on the serving thread after answering() has
    // returned.
    return [bytes](Peer& peer) {
        std::uint32_t msgid = 0;
        std::string expression;
        // Lingering keeps the connection open, so the client has to act on the bytes alone and not
        // on a close.
        if (peer.request(msgid, expression) && peer.send(bytes(msgid))) peer.linger();
    };
}

Timed evaluate(neovim::RpcClient& client, const std::string& address,
               const std::string& expression, int limit_ms) {
    auto start = std::chrono::steady_clock::now();
    // The deadline and the measured time count from the same start, so ms compares directly with
    // limit_ms.
    Outcome outcome = client.evaluate(address, expression, Deadline(limit_ms, start));
    auto spent = std::chrono::steady_clock::now() - start;
    return {outcome, std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()};
}
