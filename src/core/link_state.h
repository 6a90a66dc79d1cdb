// What the whole link shares across threads: the settings Start read (fixed
// while the listener runs), the lifecycle phase, whether R is busy, and the
// Object Browser's attachment (whether it is open and its server's name).
// The Object Browser's trees keep their own state (browser/browser_state.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/link_phase.h"
#include "core/link_settings.h"
#include "platform/export.h"
#include "platform/socket_api.h"

struct LinkState {
    LinkSettings settings;
    std::atomic<int> browser_open{0};
    std::atomic<int> busy{0};
    std::atomic<LinkPhase> phase{LinkPhase::not_started};
    // Whether the last listener started gave up its port search (every port
    // was taken). Main thread.
    bool bind_gave_up = false;

    std::mutex browser_server_lock;
    std::string browser_server;  // guarded by browser_server_lock
};

extern LinkState link_state;

// The listener's socket, exported under its own name.
extern "C" TESSEL_EXPORT tessel_socket sfd;

// The Object Browser's server name, copied out under its lock.
std::string tessel_browser_server();
void tessel_set_browser_server(const std::string& name);

// Bounded copy: at most `limit` characters of `text`, always terminated.
void tessel_copy_text(char* out, std::size_t size, const char* text,
                      std::size_t limit);
