// One kept-open connection per Neovim: connect when there is none (or the
// kept one ended), send the request, and read what comes whenever an answer
// is looked for: the answers to the msgids awaited are kept until they are
// taken, everything else is dropped.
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

Outcome with(Delivery delivery) {
    Outcome outcome;
    outcome.delivery = delivery;
    return outcome;
}

}  // namespace

Outcome RpcClient::send(const std::string& address, const std::string& expression,
                        const Deadline& deadline, Ticket& ticket) {
    Outcome outcome;
    Connection* connection = open(address, deadline, outcome);
    if (connection == nullptr) return outcome;
    const std::uint32_t msgid = next_msgid(connection->last_msgid);
    switch (stream_write(connection->stream, eval_request(msgid, expression))) {
    case StreamWrite::whole:
        connection->last_msgid = msgid;
        connection->awaited.insert(msgid);
        ticket = Ticket{address, connection->id, msgid};
        return with(Delivery::unanswered);
    case StreamWrite::would_block: return with(Delivery::busy);
    case StreamWrite::cut:  // the rest of the request would frame garbage
        drop(address);
        return with(Delivery::busy);
    case StreamWrite::gone: break;
    }
    drop(address);
    return with(Delivery::unreachable);
}

Outcome RpcClient::poll(const Ticket& ticket) {
    Connection* connection = find(ticket);
    if (connection == nullptr) return with(Delivery::unreachable);
    if (connection->answers.count(ticket.msgid) == 0 && connection->stream != nullptr)
        pull(*connection);
    auto answer = connection->answers.find(ticket.msgid);
    if (answer != connection->answers.end()) {
        Outcome taken = answer->second;
        connection->answers.erase(answer);
        return taken;
    }
    if (connection->stream != nullptr) return with(Delivery::unanswered);
    forget(ticket);
    return with(Delivery::unreachable);
}

void RpcClient::wait(const Ticket& ticket, int wait_ms) {
    Connection* connection = find(ticket);
    if (connection != nullptr && connection->stream != nullptr)
        stream_wait_readable(connection->stream, wait_ms);
}

void RpcClient::forget(const Ticket& ticket) {
    Connection* connection = find(ticket);
    if (connection == nullptr) return;
    connection->awaited.erase(ticket.msgid);
    connection->answers.erase(ticket.msgid);
    // An ended connection stays only while answers read before its end wait.
    if (connection->stream == nullptr && connection->awaited.empty()) drop(ticket.address);
}

Outcome RpcClient::evaluate(const std::string& address, const std::string& expression,
                            const Deadline& deadline) {
    Ticket ticket;
    Outcome outcome = send(address, expression, deadline, ticket);
    while (outcome.delivery == Delivery::unanswered) {
        outcome = poll(ticket);
        if (outcome.delivery != Delivery::unanswered) return outcome;
        if (deadline.answer_passed()) break;
        wait(ticket, deadline.answer_left_ms());
    }
    if (outcome.delivery == Delivery::unanswered) forget(ticket);
    return outcome;
}

void RpcClient::close_all() {
    for (auto& [address, connection] : connections_) stream_close(connection.stream);
    connections_.clear();
}

// The kept connection once what waits on it is read (a connection found
// ended is replaced: a Neovim may have started anew at the address), or a
// new one; null with `failure` set when none can be had.
RpcClient::Connection* RpcClient::open(const std::string& address, const Deadline& deadline,
                                       Outcome& failure) {
    auto kept = connections_.find(address);
    if (kept != connections_.end()) {
        if (kept->second.stream != nullptr) pull(kept->second);
        if (kept->second.stream != nullptr) return &kept->second;
        drop(address);
    }
    LocalStream* stream = nullptr;
    switch (stream_connect(address, deadline, stream)) {
    case StreamOpen::connected: {
        Connection& made = connections_[address];
        made.stream = stream;
        made.id = ++last_connection_;
        return &made;
    }
    case StreamOpen::busy: failure.delivery = Delivery::busy; break;
    case StreamOpen::another_user: failure.delivery = Delivery::another_user; break;
    case StreamOpen::gone: failure.delivery = Delivery::nobody_listens; break;
    }
    return nullptr;
}

RpcClient::Connection* RpcClient::find(const Ticket& ticket) {
    auto found = connections_.find(ticket.address);
    if (found == connections_.end() || found->second.id != ticket.connection) return nullptr;
    return &found->second;
}

// Reads what waits now, without waiting, then takes the whole messages
// (once per pull: a message that comes in many pieces is scanned again per
// pull, not per piece), keeping the answers to awaited msgids. The stream
// ends when it closed or carries no msgpack-RPC; a message beyond the size
// limit is no msgpack-RPC, so the buffer never holds more than that and one
// pull's reading.
void RpcClient::pull(Connection& connection) {
    const std::size_t before = connection.arrived.size();
    StreamRead last = StreamRead::data;
    for (std::size_t taken = 0; taken < pull_budget && last == StreamRead::data;
         taken += read_chunk)
        last = stream_read(connection.stream, connection.arrived, read_chunk);
    bool garbage = false;
    if (connection.arrived.size() > before) {
        for (;;) {
            std::uint32_t msgid = 0;
            Outcome answer;
            Intake intake = take_messages(connection.arrived, connection.scanner,
                                          connection.awaited, msgid, answer);
            if (intake == Intake::garbage) garbage = true;
            if (intake != Intake::answered) break;
            connection.awaited.erase(msgid);
            connection.answers[msgid] = answer;
        }
    }
    if (garbage || last == StreamRead::gone) {
        stream_close(connection.stream);
        connection.stream = nullptr;
        connection.arrived.clear();
    }
}

void RpcClient::drop(const std::string& address) {
    auto found = connections_.find(address);
    if (found == connections_.end()) return;
    stream_close(found->second.stream);
    connections_.erase(found);
}

}  // namespace neovim
