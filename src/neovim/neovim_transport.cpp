// The transport over Neovim's RPC client.
#include "neovim/neovim_transport.h"

#include "neovim/rpc_client.h"

namespace {

// How long a notification waits for Neovim's answer: an idle Neovim answers
// in well under a millisecond, a busy one when it is idle again.
constexpr int answer_wait_ms = 100;

class NeovimTransport final : public Transport {
public:
    std::string start(const std::string&) override { return {}; }
    void stop() override { client_.close_all(); }
    Outcome remote_expr(const std::string& server_name, const std::string& expression,
                        const Deadline& deadline) override {
        return client_.evaluate(server_name, expression, deadline.within(answer_wait_ms));
    }
    std::string describe(const std::string& server_name, const Deadline&) override {
#ifdef _WIN32
        return "Neovim named pipe " + server_name;
#else
        return "Neovim socket at " + server_name;
#endif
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
