// The listener thread: the UDP endpoint on 127.0.0.1, ports 9999 to 10100,
// and the receive loop that answers every datagram with one reply.
#pragma once

#include <cstdint>

#include "listener/protocol.h"
#include "listener/session_key.h"
#include "platform/socket_api.h"

// What starting the listener came to: the thread's handle (0 when it could
// not start), the port it bound (0 when none) and whether its port search
// gave up because every port was taken (the thread has ended then).
struct ListenerStart {
    std::uintptr_t thread = 0;
    int port = 0;
    bool gave_up_binding = false;
};

// Starts the thread and waits until its port search has ended (bound, or
// given up). Datagrams that carry `key` are served without the address
// rules; with `key_required` nothing else is. The sender gate checks
// senders when `check_sender`.
ListenerStart tessel_listener_start(const SessionKey& key, bool key_required,
                                    bool check_sender);
// The port that the last listener started bound, 0 when it bound none.
int tessel_listener_port();
// Whether the running listener serves keyed datagrams alone.
bool tessel_listener_requires_key();
// Wakes the listener, waits for it to end, and releases the handle.
void tessel_listener_stop(std::uintptr_t thread);

// Sends a reply datagram on the listener's socket, with its trace. Any
// thread; nothing is sent once Stop has closed the socket.
void tessel_send_reply(const char* reply, const PeerAddress& to);

// The thread body.
extern "C" void tessel_listener(void* unused);
