// The transport over Neovim's RPC client.
#include "neovim/neovim_transport.h"

#include "neovim/rpc_client.h"

namespace {

class NeovimTransport final : public Transport {
public:
    std::string start(const std::string&) override { return {}; }
    void stop() override { client_.close_all(); }
    Outcome remote_expr(const std::string& server_name, const std::string& expression,
                        const Deadline& deadline) override {
        return client_.evaluate(server_name, expression, deadline);
    }
    bool unanswered_is_failure() const override { return false; }

private:
    neovim::RpcClient client_;
};

}  // namespace

Transport& neovim_transport() {
    static NeovimTransport transport;
    return transport;
}
