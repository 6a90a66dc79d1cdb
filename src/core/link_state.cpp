// The process-wide state record and its small text helpers.
#include "core/link_state.h"

#include <cstring>

LinkState link_state;

extern "C" {
TESSEL_EXPORT tessel_socket sfd = 0;
}

// Copies up to `limit` bytes, cut to what `size` holds beside the zero: with size 8 and limit 20,
// "workspace" becomes "workspa". A null text gives an empty string.
void tessel_copy_text(char* out, std::size_t size, const char* text,
                      std::size_t limit) {
    // With size 0 there is no room even for the zero, and `size - 1` below would wrap to a huge
    // bound.
    if (size == 0) return;
    std::size_t n = 0;
    std::size_t bound = limit < size - 1 ? limit : size - 1;
    if (text != nullptr)
        while (n < bound && text[n] != '\0') ++n;
    if (n > 0) std::memcpy(out, text, n);
    out[n] = '\0';
}

std::string tessel_browser_server() {
    std::lock_guard<std::mutex> guard(link_state.browser_server_lock);
    // The copy is made before the guard releases the lock, so the caller's string is its own.
    return link_state.browser_server;
}

void tessel_set_browser_server(const std::string& name) {
    std::lock_guard<std::mutex> guard(link_state.browser_server_lock);
    link_state.browser_server = name;
}

const char* tessel_phase_name(LinkPhase phase) {
    switch (phase) {
    case LinkPhase::not_started: return "not_started";
    case LinkPhase::starting: return "starting";
    case LinkPhase::without_exchange: return "without_exchange";
    case LinkPhase::exchange_refused: return "exchange_refused";
    case LinkPhase::listener_failed: return "listener_failed";
    case LinkPhase::bind_failed: return "bind_failed";
    case LinkPhase::marker_failed: return "marker_failed";
    case LinkPhase::running: return "running";
    case LinkPhase::stopped: return "stopped";
    }
    return "unknown";
}
