// Neovim's msgpack-RPC as a transport of notifications: the server name is
// the address that Neovim listens on (v:servername: a Unix socket path, a
// named pipe on Windows), reached over a connection kept open between
// notifications.
#pragma once

#include <memory>
#include <string>

#include "core/transport_api.h"
#include "neovim/rpc_client.h"

// Every notification is nvim_eval of its expression, delivered once written
// whole to the connection; its answer is read later, matched by msgid. A
// request whose answer the caller stops awaiting stays on the connection,
// which stays open, so a busy Neovim runs it later. Stop (and the
// transport's end) closes every connection; the answers pending refer to
// the transport, which outlives them.
class NeovimTransport final : public Transport {
public:
    std::string start(const std::string&) override { return {}; }
    void stop() override { client_.close_all(); }
    Outcome send(const std::string& server_name, const std::string& expression,
                 const Deadline& deadline, std::unique_ptr<PendingAnswer>& pending) override;
    std::string describe(const std::string& server_name, const Deadline&) override;
    // How long reaching a Neovim may take at most (a Windows pipe whose
    // instances are all taken is waited for): an idle Neovim takes a
    // connection at once.
    int reach_wait_ms() const override { return 100; }

private:
    neovim::RpcClient client_;
};
