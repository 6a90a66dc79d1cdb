// The POSIX client of Vim's client-server protocols, shared by its files:
// X11 (vim_x11.cpp), Vim's socket server (vim_socket.cpp: the JSON protocol
// and the probe that tells the two generations apart; vim_socket_binary.cpp:
// the binary protocol), and how a server name is resolved (vim_client.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "core/transport_api.h"

namespace vimclient {

// What looking a name up on the X11 display came to.
enum class X11Lookup {
    found,      // a live server of that name: its window and registered name
    absent,     // no display, or none of that name
    no_answer,  // the display did not answer within the deadline
};

// X11 on $DISPLAY. Finds the live server registered under `name`
// (case-insensitive; else the name plus digits) within `deadline`; a server
// found before is taken as it was remembered.
X11Lookup x11_find_server(const char* name, const Deadline& deadline,
                          unsigned long& window, std::string& registered);
// Appends the request to the server's Comm and returns without waiting:
// unanswered with `serial` set when it was written whole.
Outcome x11_send(unsigned long window, const std::string& registered,
                 const char* expression, const Deadline& deadline, unsigned int& serial);
// The reply to the request `serial`, from what the display sent meanwhile,
// read without waiting (a PendingAnswer's poll). Busy when the window had
// gone: its name is looked up anew for the next request.
Outcome x11_poll(unsigned int serial);
// Waits at most `wait_ms` until the display sends something.
void x11_wait(int wait_ms);
// The reply to `serial` is no longer awaited: it is dropped when it comes.
void x11_forget(unsigned int serial);
void x11_close();

// Vim's socket server.
enum class SocketKind { unknown, json, binary, neovim };

// A connected, non-blocking stream socket to `path`, or -1 with the reason
// in `failure` (unreachable, also when the socket is another user's; or busy
// when its backlog is full). `listener` is the pid of the process that
// listens there, 0 where the system does not tell.
int socket_connect(const std::string& path, Outcome& failure, long& listener);
// One send of the whole buffer without SIGPIPE: answered when it all went,
// busy when the server took none or part of it, unreachable when it is gone.
Delivery socket_send_all(int fd, const std::string& bytes);
// Tells the protocol apart with the 9-byte alive probe, which harms none of
// them: binary when the server answers it with the byte 1; json when the
// server read it and said nothing; neovim when it answers with a msgpack
// array or closes without a byte (neither Vim does either), or, where the
// system names the listening program, when that is nvim (then nothing is
// sent); unknown with `failure` set otherwise (busy: the probe lay unread,
// or was read too late to be sure, when the deadline's one-time steps end).
// Where the system cannot tell whether the server read the probe (no
// SIOCOUTQ: macOS, the BSDs), silence is no proof of JSON, since a busy
// binary-protocol Vim is silent too and JSON would end it: the server
// counts as busy after the settle time. A server silent for the settle time
// is taken for `named` (json or binary) when the user named its protocol.
SocketKind socket_probe(const std::string& path, const Deadline& deadline,
                        SocketKind named, Outcome& failure, long& listener);

// JSON: writes the request on the connection `fd`; unanswered when it went
// whole (the answer comes on the same connection).
Outcome json_send(int fd, const char* expression);
// The reply line on `fd`, read without waiting on top of what `line` holds
// of it already: unanswered while the line is not whole; answered with an
// empty text when the connection ended without one.
Outcome json_poll(int fd, std::string& line);
// Waits at most `wait_ms` until `fd` has something to read.
void socket_wait_readable(int fd, int wait_ms);

// The binary protocol: writes the request on `fd`, naming our own socket for
// the answer, which Vim sends over a new connection; the caller closes `fd`
// at once. Unanswered with `serial` set when it went whole.
Outcome binary_send(int fd, const char* expression, std::uint32_t& serial);
// The answer to `serial`, from the connections made to our socket meanwhile,
// read without waiting.
Outcome binary_poll(std::uint32_t serial);
// Waits at most `wait_ms` until our socket or a connection to it has
// something.
void binary_wait(int wait_ms);
// The answer to `serial` is no longer awaited: it is dropped when it comes.
void binary_forget(std::uint32_t serial);
// The folder of the binary protocol's own socket (vim_client_api.h).
void binary_place_own_socket(const std::string& directory);
// Closes the binary protocol's own socket and removes it.
void binary_close();

}  // namespace vimclient
