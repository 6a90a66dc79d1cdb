// Neovim's msgpack-RPC as a transport of notifications: the server name is
// the address that Neovim listens on (v:servername: a Unix socket path, a
// named pipe on Windows), reached over a connection kept open between
// notifications.
#pragma once

#include "platform/transport_api.h"

// Every notification is nvim_eval of its expression. An answer that does
// not come within 100 ms (at most the deadline) counts as sent, as with Vim's own protocols: a
// busy Neovim runs it later. Stop closes every connection.
Transport& neovim_transport();
