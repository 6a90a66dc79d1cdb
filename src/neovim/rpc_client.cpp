// One kept-open connection per Neovim: connect when there is none, read and
// drop what came since the last notification, send the request, and read
// until its answer comes or the wait ends.
#include "neovim/rpc_client.h"

namespace neovim {

namespace {

// What one read takes, and what one pull reads at most, so that a Neovim
// that floods the connection holds the caller no longer than its deadline.
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t pull_budget = 256 * 1024;

std::uint32_t next_msgid(std::uint32_t last) {
    return last >= 0x7FFFFFFF ? 1 : last + 1;  // 0 stands for no request
}

}  // namespace

Outcome RpcClient::evaluate(const std::string& address, const std::string& expression,
                            const Deadline& deadline) {
    Outcome outcome;
    Connection* connection = open(address, deadline, outcome);
    if (connection == nullptr) return outcome;
    const std::uint32_t msgid = next_msgid(connection->last_msgid);
    switch (stream_write(connection->stream, eval_request(msgid, expression))) {
    case StreamWrite::whole:
        connection->last_msgid = msgid;
        return await(address, *connection, msgid, deadline);
    case StreamWrite::would_block:
        outcome.delivery = Delivery::busy;
        return outcome;
    case StreamWrite::cut:  // the rest of the request would frame garbage
        drop(address);
        outcome.delivery = Delivery::busy;
        return outcome;
    case StreamWrite::gone: break;
    }
    drop(address);
    outcome.delivery = Delivery::unreachable;
    return outcome;
}

void RpcClient::close_all() {
    for (auto& [address, connection] : connections_) stream_close(connection.stream);
    connections_.clear();
}

// The kept connection once what waits on it is read (a connection found
// closed is replaced: a Neovim may have started anew at the address), or a
// new one; null with `failure` set when none can be had.
RpcClient::Connection* RpcClient::open(const std::string& address, const Deadline& deadline,
                                       Outcome& failure) {
    auto kept = connections_.find(address);
    if (kept != connections_.end()) {
        Outcome ignored;
        if (pull(kept->second, 0, ignored) == Pull::open) return &kept->second;
        drop(address);
    }
    LocalStream* stream = nullptr;
    switch (stream_connect(address, deadline, stream)) {
    case StreamOpen::connected: {
        Connection& made = connections_[address];
        made.stream = stream;
        return &made;
    }
    case StreamOpen::busy: failure.delivery = Delivery::busy; break;
    case StreamOpen::another_user:
        failure.another_user = true;
        failure.delivery = Delivery::unreachable;
        break;
    case StreamOpen::gone:
        failure.nobody_listens = true;
        failure.delivery = Delivery::unreachable;
        break;
    }
    return nullptr;
}

Outcome RpcClient::await(const std::string& address, Connection& connection,
                         std::uint32_t msgid, const Deadline& deadline) {
    Outcome answer;
    for (;;) {
        Pull pulled = pull(connection, msgid, answer);
        if (pulled == Pull::answered) return answer;
        if (pulled == Pull::closed) {
            drop(address);
            answer.delivery = Delivery::unreachable;
            return answer;
        }
        if (deadline.answer_passed()) {
            answer.delivery = Delivery::unanswered;
            return answer;
        }
        stream_wait_readable(connection.stream, deadline.answer_left_ms());
    }
}

// Reads what waits now, without waiting, then takes the whole messages
// (once per pull: a message that comes in many pieces is scanned again per
// pull, not per piece). Closed when the stream ended or carries no
// msgpack-RPC; a message beyond the size limit is no msgpack-RPC, so the
// buffer never holds more than that and one pull's reading.
RpcClient::Pull RpcClient::pull(Connection& connection, std::uint32_t awaited,
                                Outcome& answer) {
    const std::size_t before = connection.arrived.size();
    StreamRead last = StreamRead::data;
    for (std::size_t taken = 0; taken < pull_budget && last == StreamRead::data;
         taken += read_chunk)
        last = stream_read(connection.stream, connection.arrived, read_chunk);
    if (connection.arrived.size() > before) {
        switch (take_messages(connection.arrived, connection.scanner, awaited, answer)) {
        case Intake::answered: return Pull::answered;
        case Intake::garbage: return Pull::closed;
        case Intake::waiting: break;
        }
    }
    return last == StreamRead::gone ? Pull::closed : Pull::open;
}

void RpcClient::drop(const std::string& address) {
    auto found = connections_.find(address);
    if (found == connections_.end()) return;
    stream_close(found->second.stream);
    connections_.erase(found);
}

}  // namespace neovim
