// The client side of Neovim's msgpack-RPC for notifications: one connection
// kept open per Neovim address, since Neovim runs what it received only while
// the connection stays open. Main thread only, as the notification gate.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "neovim/rpc_messages.h"
#include "platform/deadline.h"
#include "platform/stream_api.h"
#include "platform/transport_api.h"

namespace neovim {

class RpcClient {
public:
    RpcClient() = default;
    RpcClient(const RpcClient&) = delete;
    RpcClient& operator=(const RpcClient&) = delete;
    ~RpcClient() { close_all(); }

    // Has the Neovim at `address` evaluate `expression` and waits for its
    // answer until the deadline's wait ends. Nothing blocks: a Neovim that
    // reads nothing now is busy (nothing sent); one that is gone, refuses,
    // or sends what is no msgpack-RPC is unreachable, and its connection is
    // closed (the next notification connects anew).
    Outcome evaluate(const std::string& address, const std::string& expression,
                     const Deadline& deadline);
    void close_all();

private:
    struct Connection {
        LocalStream* stream = nullptr;
        std::string arrived;  // the bytes of messages not yet whole
        msgpack::Scanner scanner{message_limits};  // how far the first was scanned
        std::uint32_t last_msgid = 0;
    };
    enum class Pull { open, answered, closed };

    Connection* open(const std::string& address, const Deadline& deadline, Outcome& failure);
    Outcome await(const std::string& address, Connection& connection, std::uint32_t msgid,
                  const Deadline& deadline);
    static Pull pull(Connection& connection, std::uint32_t awaited, Outcome& answer);
    void drop(const std::string& address);

    std::map<std::string, Connection> connections_;
};

}  // namespace neovim
