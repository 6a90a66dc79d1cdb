// A listener started and stopped as Start and Stop do it, ports held taken,
// and a client that plays Vim.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/link_state.h"
#include "listener/listener.h"
#include "listener_standins.h"
#include "platform/socket_api.h"

// Sockets bound to `count` ports from `first` on, keeping them taken.
class HeldPorts {
public:
    HeldPorts(int first, int count);
    ~HeldPorts();
    HeldPorts(const HeldPorts&) = delete;
    HeldPorts& operator=(const HeldPorts&) = delete;
    int held() const { return static_cast<int>(sockets_.size()); }

private:
    std::vector<tessel_socket> sockets_;
};

// A listener thread whose port search has ended; stopped when it goes.
class RunningListener {
public:
    explicit RunningListener(int verbosity);
    ~RunningListener();
    RunningListener(const RunningListener&) = delete;
    RunningListener& operator=(const RunningListener&) = delete;
    std::uintptr_t thread() const { return thread_; }
    // What the start returned: the port bound, and whether every port was
    // taken.
    int port() const { return port_; }
    bool gave_up_binding() const { return gave_up_binding_; }
    // Wakes the thread, joins it and releases the socket and Winsock.
    void stop();
    // For a test that closed the socket itself: once the thread has said
    // that its receive failed, joins it and releases Winsock.
    void join_ended();

private:
    std::shared_ptr<MainThreadJobs> jobs_ = std::make_shared<MainThreadJobs>();
    Listener listener_;
    std::uintptr_t thread_;
    int port_;
    bool gave_up_binding_;
};

// A UDP socket on the loopback address that sends and receives.
class Client {
public:
    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    void send(int port, const std::string& datagram);
    // The next datagram within a few seconds and its sender's port; false
    // when none came.
    bool receive(std::string* datagram, int* port);
    // True when a datagram is waiting after `ms` milliseconds.
    bool has_more(int ms);

private:
    tessel_socket s_;
};
