// Neovim's msgpack-RPC as a transport of notifications: the server name is
// the address that Neovim listens on (v:servername: a Unix socket path, a
// named pipe on Windows), reached over a connection kept open between
// notifications.
#pragma once

#include "core/transport_api.h"

// Every notification is nvim_eval of its expression, delivered once written
// whole to the connection; its answer is read later, matched by msgid. A
// request whose answer the caller stops awaiting stays on the connection,
// which stays open, so a busy Neovim runs it later. Stop closes every
// connection.
Transport& neovim_transport();
