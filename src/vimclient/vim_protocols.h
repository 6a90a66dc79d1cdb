// The POSIX client of Vim's client-server protocols, shared by its files:
// X11 (vim_x11.cpp), Vim's socket server (vim_socket.cpp: the JSON protocol
// and the probe that tells the two generations apart; vim_socket_binary.cpp:
// the binary protocol), and how a server name is resolved (vim_client.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/transport_api.h"

namespace vimclient {

// What looking a name up on the X11 display came to.
enum class X11Lookup {
    found,      // a live server of that name: its window and registered name
    absent,     // no display, or none of that name
    no_answer,  // the display did not answer within the deadline
};

// What $DISPLAY comes to, for the health check.
enum class X11Display {
    unset,      // DISPLAY is not set or empty
    unopened,   // no display of that name, or it refused us
    no_answer,  // it took the connection but did not answer in time
    answered,   // it answered: the names in its Vim registry were read
};

// The answer to the request `serial` among those awaited, taken out once it
// has settled: unanswered while it has not, unreachable when the request is
// not awaited.
template <class Awaited, class Serial>
Outcome take_settled(std::map<Serial, Awaited>& awaited, Serial serial) {
    auto request = awaited.find(serial);
    if (request == awaited.end()) return Outcome();
    if (!request->second.settled) return Outcome{Delivery::unanswered, {}};
    Outcome outcome = std::move(request->second.outcome);
    awaited.erase(request);
    return outcome;
}

// The answer to the request `serial` has come: it settles it, unless the
// request is not awaited or settled already.
template <class Awaited, class Serial>
void settle(std::map<Serial, Awaited>& awaited, Serial serial, Outcome outcome) {
    auto request = awaited.find(serial);
    if (request == awaited.end() || request->second.settled) return;
    request->second.settled = true;
    request->second.outcome = std::move(outcome);
}

// X11 on $DISPLAY, over the client's own connection.
class X11Client {
public:
    X11Client();
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    // Finds the live server registered under `name` (case-insensitive;
    // else the name plus digits) within `deadline`; a server found before is
    // taken as it was remembered.
    X11Lookup find_server(const char* name, const Deadline& deadline, unsigned long& window,
                          std::string& registered);
    // Appends the request to the server's Comm and returns without waiting:
    // unanswered with `serial` set when it was written whole.
    Outcome send(unsigned long window, const std::string& registered, const char* expression,
                 const Deadline& deadline, unsigned int& serial);
    // The reply to the request `serial`, from what the display sent
    // meanwhile, read without waiting (a PendingAnswer's poll). Busy when the
    // window had gone: its name is looked up anew for the next request.
    Outcome poll(unsigned int serial);
    // Waits at most `wait_ms` until the display sends something.
    void wait(int wait_ms);
    // The reply to `serial` is no longer awaited: it is dropped when it comes.
    void forget(unsigned int serial);
    // Closes the connection and forgets the servers and the requests.
    void close();
    // Whether $DISPLAY opens and answers within `deadline`, and the names in
    // its registry (in registry order; a Vim that ended without removing its
    // entry stays there). Sends no Vim anything.
    X11Display display(const Deadline& deadline, std::vector<std::string>& names);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Vim's socket server.
enum class SocketKind { unknown, json, binary, neovim };

// What the client knows of one socket while the file is the same socket:
// its device and inode, and the process that listens there (a new file may
// get the inode number of the one removed just before, but not its
// listener). Where the system does not tell the listener, the file's change
// time stands in for it.
struct SocketServer {
    dev_t device = 0;
    ino_t inode = 0;
    long listener = 0;
    timespec changed = {0, 0};
    SocketKind kind = SocketKind::unknown;
    bool slow = false;
};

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

// The binary protocol's client: it listens on a socket of its own (made at
// the first request, in a private folder of `directory`, R's session
// folder, or of /tmp when that is unnamed or too long for a socket's path),
// where Vim sends its answers. Closing it, or its end, removes the socket
// and its folder.
class BinaryClient {
public:
    explicit BinaryClient(const std::string& directory);
    ~BinaryClient();
    BinaryClient(const BinaryClient&) = delete;
    BinaryClient& operator=(const BinaryClient&) = delete;

    // Writes the request on `fd`, naming our own socket for the answer,
    // which Vim sends over a new connection; the caller closes `fd` at once.
    // Unanswered with `serial` set when it went whole.
    Outcome send(int fd, const char* expression, std::uint32_t& serial);
    // The answer to `serial`, from the connections made to our socket
    // meanwhile, read without waiting.
    Outcome poll(std::uint32_t serial);
    // Waits at most `wait_ms` until our socket or a connection to it has
    // something.
    void wait(int wait_ms);
    // The answer to `serial` is no longer awaited: it is dropped when it
    // comes.
    void forget(std::uint32_t serial);
    // Closes our socket and the connections to it, and removes the socket.
    void close();

    // A connection that Vim (or anyone) made to our socket, and what it sent.
    struct Incoming {
        int fd;
        std::string message;
    };

private:
    // A request awaited, with its answer once it came.
    struct Awaited {
        bool settled = false;
        Outcome outcome;
    };

    bool listen_own_socket();
    void accept_pending();
    void read_ready();

    int own_fd_ = -1;
    // Where the client's private folder is made; its folder and socket.
    std::string own_base_;
    std::string own_directory_;
    std::string own_path_;
    std::uint32_t last_serial_ = 0;
    std::map<std::uint32_t, Awaited> awaited_;
    // The connections to our socket being read, kept from one look to the
    // next.
    std::vector<Incoming> connections_;
};

}  // namespace vimclient
