// The POSIX stand-in for top-level windows, shared by its files: a test
// transport that keeps the Windows semantics the window-message client
// relies on, so that client and tools/vim-standin run on Linux. No real Vim
// speaks it; only the library's test builds hold it, and use it while
// TESSEL_MSG_DIR is set (standin_transport.h), Vim's own protocols otherwise
// (vimclient/vim_client_api.h).
//
// Windows live in one directory of mode 0700 (TESSEL_MSG_DIR; the tools and
// tests without it use a per-user directory under XDG_RUNTIME_DIR or the
// temporary directory), so only processes of the same user reach them. Every id comes from a counter
// file there, so ids are unique and sort in creation order:
//   <id>.window  a window: its thread's queue id, class and title
//   <id>.queue   a thread's queue: a Unix-domain socket that receives every
//                message sent to that thread's windows, one per connection
//   <id>.lock    held locked by the queue's owner; a window whose queue's
//                lock is free belongs to a process that is gone
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/window_api.h"

namespace standin {

// The validated directory; false when it cannot be made or is not private
// to the user.
bool message_directory(std::string& out);
// A fresh id, larger than any before it in the directory; 0 on failure.
std::uint64_t next_id(const std::string& directory);
std::string entry_path(const std::string& directory, std::uint64_t id,
                       const char* suffix);

struct WindowInfo {
    std::uint64_t queue;
    std::string class_name;
    std::string title;
};
bool write_window_info(const std::string& directory, std::uint64_t id,
                       const WindowInfo& info);
// Reads the window's entry and tells whether its owner still lives.
bool read_live_window(std::uint64_t id, WindowInfo& info);
// Removes a window whose owner is gone, with its queue.
void remove_stale_window(const std::string& directory, std::uint64_t id,
                         std::uint64_t queue);

inline std::uint64_t window_id(window_handle window) {
    return reinterpret_cast<std::uintptr_t>(window);
}
inline window_handle window_of(std::uint64_t id) {
    return reinterpret_cast<window_handle>(static_cast<std::uintptr_t>(id));
}

// The calling thread's queue socket, -1 when it owns no window.
int thread_queue_fd();
// The handler of a window owned by the calling thread, or null.
copydata_handler own_window_handler(std::uint64_t id);

using Clock = std::chrono::steady_clock;

// Sockets: non-blocking, closed on exec. A connection to a queue whose owner
// leaves its backlog full is given up at the deadline: connect_timed_out.
constexpr int connect_timed_out = -2;
int connect_queue(const std::string& path, Clock::time_point deadline);
int listen_queue(const std::string& path);
// The boundary of window_set_boundary, or null.
window_boundary handler_boundary();

// Accepts one message waiting on a queue and answers it; false when none.
bool dispatch_one(int queue_fd);
// Sends one message over a connection to the target's queue and waits for
// the answer until the deadline, handling messages to the thread's own
// windows meanwhile when `serve_own` is set.
SendResult exchange(int connection, std::uint64_t target, window_handle sender,
                    const CopyData& message, Clock::time_point deadline,
                    bool serve_own);

}  // namespace standin
