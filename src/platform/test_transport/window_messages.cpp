// Synchronous copy-data sends and the calling thread's queue.
#include <poll.h>
#include <unistd.h>

#include "platform/test_transport/window_standin.h"

using namespace standin;

// A window of the calling thread is called directly, as SendMessage does.
SendResult window_send_copydata(window_handle target, window_handle sender,
                                const CopyData& message, int timeout_ms,
                                WhileSending while_sending) {
    std::uint64_t id = window_id(target);
    // This path uses neither the queue nor the timeout: the handler runs to its end before the
    // send returns.
    if (copydata_handler handler = own_window_handler(id))
        return {SendEnd::answered, handler(target, sender, message)};
    WindowInfo info;
    std::string directory;
    if (!read_live_window(id, info) || !message_directory(directory))
        return {SendEnd::no_window, 0};
    // One deadline covers both connecting and the exchange. With a timeout of 0 or less, exchange
    // gives up before it sends anything.
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int connection = connect_queue(entry_path(directory, info.queue, ".queue"), deadline);
    // Tested before the general negative case, which would report a busy owner as a missing
    // window.
    if (connection == connect_timed_out) return {SendEnd::timed_out, 0};
    if (connection < 0) return {SendEnd::no_window, 0};
    SendResult result = exchange(connection, id, sender, message, deadline,
                                 while_sending == WhileSending::serve_own_windows);
    close(connection);
    return result;
}

void window_wait_input(int timeout_ms) {
    int queue = thread_queue_fd();
    pollfd wait = {queue, POLLIN, 0};
    // Without a queue poll watches nothing and just sleeps out the timeout.
    poll(&wait, queue >= 0 ? 1 : 0, timeout_ms);
}

void window_drain_queue() {
    // The socket is looked up again each round because a handler may destroy the thread's last
    // window, which closes it.
    for (int queue = thread_queue_fd(); queue >= 0 && dispatch_one(queue);
         queue = thread_queue_fd()) {
    }
}
