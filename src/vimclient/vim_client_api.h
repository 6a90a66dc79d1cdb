// Vim's own client-server protocols, where a Vim server is no window: on
// POSIX, X11 properties and Vim's socket server (its JSON protocol and the
// older binary one). Windows reaches Vim through window messages
// (vimremote/vimremote.h).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/transport_api.h"
#include "vimclient/vim_protocols.h"

// The POSIX transport of notifications. A request is delivered once it is
// written whole to Vim's socket (each request its own connection) or
// appended to Vim's Comm property on X11; its answer is read later from what
// the send left pending, which refers to this transport: it outlives them.
// A socket that proves to be a Neovim's gets nothing more than the probe:
// the send says Delivery::neovim with the socket's path as its text, and
// Neovim's own transport is to take the request. Stop closes the display
// connection and the client's own socket, and drops every answer still
// awaited; so does the transport's end.
class VimProtocols final : public Transport {
public:
    // `socket_protocol` is the protocol that the user names for their
    // socket Vim (the option tessel.vimprotocol): "json" or "binary", or
    // empty to tell it by the probe alone. A socket that answers the probe
    // is what its answer says; one that stays silent is taken for the named
    // protocol. `client_directory` is the folder in which the binary
    // protocol's client makes its own private folder and socket, where Vim
    // sends its answers: R's session folder (tempdir()).
    VimProtocols(const std::string& socket_protocol, const std::string& client_directory);

    std::string start(const std::string&) override { return ""; }
    void stop() override;
    Outcome send(const std::string& server_name, const std::string& expression,
                 const Deadline& deadline, std::unique_ptr<PendingAnswer>& pending) override;
    Outcome probe_send(const std::string& server_name, const Deadline& deadline,
                       std::unique_ptr<PendingAnswer>& pending) override;
    std::string describe(const std::string& server_name, const Deadline& deadline) override;
    int reach_wait_ms() const override;

    // What was learnt of the socket at `path` no longer holds (a Neovim
    // there could not be reached): the next request probes it anew.
    void forget_socket(const std::string& path);
    // Whether $DISPLAY opens and answers within `deadline`, and the names in
    // its registry (in registry order; a Vim that ended without removing its
    // entry stays there). Sends no Vim anything. Main thread only.
    vimclient::X11Display display(const Deadline& deadline, std::vector<std::string>& names);
    // The process ends without Stop (R quits): the binary protocol's own
    // socket and its folder are removed all the same.
    void at_exit() { binary_.close(); }

private:
    enum class Pace {
        learnt,  // a notification: a slow server waits briefly; its slowness is noted
        whole,   // the health check: every server waits the whole wait; nothing noted
    };

    Outcome request(const char* server_name, const char* expression, const Deadline& deadline,
                    Pace pace, std::unique_ptr<PendingAnswer>& pending);
    Outcome socket_request(const std::string& path, const char* expression,
                           const Deadline& deadline, Pace pace,
                           std::unique_ptr<PendingAnswer>& pending);
    std::string describe_socket(const std::string& path) const;

    // What the client knows of each socket, by path.
    std::map<std::string, vimclient::SocketServer> sockets_;
    // What a socket that stays silent at the probe is taken for.
    vimclient::SocketKind named_socket_kind_;
    vimclient::X11Client x11_;
    vimclient::BinaryClient binary_;
};
