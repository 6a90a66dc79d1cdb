// The client side of Neovim's msgpack-RPC for notifications: one connection
// kept open per Neovim address, since Neovim runs what it received only while
// the connection stays open. A request is sent and its answer read later,
// matched by its msgid; several may be awaited on one connection. Main
// thread only, as the notification gate.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/transport_api.h"
#include "neovim/rpc_messages.h"
#include "platform/deadline.h"
#include "platform/stream_api.h"

namespace neovim {

class RpcClient {
public:
    RpcClient() = default;
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;
    ~RpcClient() { close_all(); }

    // A request sent whose answer is awaited: the connection it went on and
    // its msgid.
    struct Ticket {
        std::string address;
        std::uint64_t connection = 0;
        std::uint32_t msgid = 0;
    };

    // Sends the Neovim at `address` a request to evaluate `expression` and
    // returns without waiting: unanswered with `ticket` set when the request
    // went whole. Nothing blocks: a Neovim that reads nothing now is busy
    // (nothing sent); one that is gone or refuses is unreachable.
    Outcome send(const std::string& address, const std::string& expression,
                 const Deadline& deadline, Ticket& ticket);
    // The answer to `ticket`, from what waits on its connection now: the
    // answer or error answer, unanswered while it has not come, unreachable
    // when the connection ended first or carries what is no msgpack-RPC (it
    // is then closed, and the next request connects anew).
    Outcome poll(const Ticket& ticket);
    // Waits at most `wait_ms` until the ticket's connection has something.
    void wait(const Ticket& ticket, int wait_ms);
    // Awaits the ticket's answer no longer: it is dropped when it comes. The
    // connection stays open.
    void forget(const Ticket& ticket);
    // Sends and waits for the answer until the deadline's wait ends
    // (unanswered then).
    Outcome evaluate(const std::string& address, const std::string& expression,
                     const Deadline& deadline);
    void close_all();

private:
    struct Connection {
        LocalStream* stream = nullptr;  // null once the connection ended
        std::uint64_t id = 0;
        std::string arrived;  // the bytes of messages not yet whole
        msgpack::Scanner scanner{message_limits};  // how far the first was scanned
        std::uint32_t last_msgid = 0;
        std::set<std::uint32_t> awaited;
        std::map<std::uint32_t, Outcome> answers;  // to awaited msgids, not yet polled
    };

    Connection* open(const std::string& address, const Deadline& deadline, Outcome& failure);
    static void pull(Connection& connection);
    Connection* find(const Ticket& ticket);
    void drop(const std::string& address);

    std::map<std::string, Connection> connections_;
    std::uint64_t last_connection_ = 0;
};

}  // namespace neovim
