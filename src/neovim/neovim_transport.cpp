// The transport over Neovim's RPC client.
#include "neovim/neovim_transport.h"

namespace {

// The answer to one request, read from the kept connection.
class NeovimAnswer final : public PendingAnswer {
public:
    NeovimAnswer(neovim::RpcClient& client, neovim::RpcClient::Ticket ticket)
        : client_(client), ticket_(std::move(ticket)) {}
    ~NeovimAnswer() override { client_.forget(ticket_); }
    // An answer is handed over once: the client erases it when taken, and a further poll on an
    // open connection says unanswered.
    Outcome poll() override { return client_.poll(ticket_); }
    void wait(int wait_ms) override { client_.wait(ticket_, wait_ms); }

private:
    neovim::RpcClient& client_;
    neovim::RpcClient::Ticket ticket_;
};

}  // namespace

Outcome NeovimTransport::send(const std::string& server_name, const std::string& expression,
                              const Deadline& deadline, std::unique_ptr<PendingAnswer>& pending) {
    neovim::RpcClient::Ticket ticket;
    Outcome sent = client_.send(server_name, expression, deadline, ticket);
    // Only an unanswered request has a ticket to follow. On every other outcome `pending` stays as
    // the caller passed it, and `sent` alone tells the result.
    if (sent.delivery == Delivery::unanswered)
        pending = std::make_unique<NeovimAnswer>(client_, std::move(ticket));
    return sent;
}

std::string NeovimTransport::describe(const std::string& server_name, const Deadline&) {
#ifdef _WIN32
    // The deadline goes unused, since only the text depends on the platform.
    return "Neovim named pipe " + server_name;
#else
    return "Neovim socket at " + server_name;
#endif
}
