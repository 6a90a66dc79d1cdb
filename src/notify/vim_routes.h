// POSIX: Vim's own protocols, and Neovim's msgpack-RPC for the sockets that
// they find to be Neovims'. A name is resolved by Vim's client (X11, or a
// socket whose alive probe tells the protocol); a socket it has found to be
// a Neovim's comes back as Delivery::neovim with its path, which is then
// sent the request over Neovim's transport. A Neovim that cannot be reached
// there makes Vim's client probe the socket anew next time.
#pragma once

#include <memory>
#include <string>

#include "core/transport_api.h"
#include "neovim/neovim_transport.h"
#include "vimclient/vim_client_api.h"

class VimRoutes final : public Transport {
public:
    // Vim's client is made with the user's socket protocol and the folder
    // of its own socket (vimclient/vim_client_api.h); `neovim` outlives it.
    VimRoutes(const std::string& socket_protocol, const std::string& client_directory,
              NeovimTransport& neovim)
        : vim_(socket_protocol, client_directory), neovim_(neovim) {}

    std::string start(const std::string& encoding) override { return vim_.start(encoding); }
    void stop() override { vim_.stop(); }
    Outcome send(const std::string& server_name, const std::string& expression,
                 const Deadline& deadline, std::unique_ptr<PendingAnswer>& pending) override {
        return to_neovim(vim_.send(server_name, expression, deadline, pending), expression,
                         deadline, pending);
    }
    Outcome probe_send(const std::string& server_name, const Deadline& deadline,
                       std::unique_ptr<PendingAnswer>& pending) override {
        return to_neovim(vim_.probe_send(server_name, deadline, pending), "1", deadline,
                         pending);
    }
    std::string describe(const std::string& server_name, const Deadline& deadline) override {
        return vim_.describe(server_name, deadline);
    }
    int reach_wait_ms() const override { return vim_.reach_wait_ms(); }

    VimProtocols& vim() { return vim_; }

private:
    Outcome to_neovim(Outcome outcome, const std::string& expression, const Deadline& deadline,
                      std::unique_ptr<PendingAnswer>& pending) {
        if (outcome.delivery != Delivery::neovim) return outcome;
        const std::string address = outcome.text;
        Outcome sent = neovim_.send(address, expression, deadline, pending);
        if (unreachable(sent.delivery)) vim_.forget_socket(address);
        return sent;
    }

    VimProtocols vim_;
    NeovimTransport& neovim_;
};
