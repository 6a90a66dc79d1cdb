// The bounded queue of console messages; see console_queue.h.
#include "core/console_queue.h"

#include <utility>

void ConsoleQueue::add(bool to_error, std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    // Tested first: after a long text was dropped a shorter one might still fit, and would then be
    // printed ahead of its turn.
    if (pending_.dropped > 0) {
        ++pending_.dropped;
    } else if (repeats_last(to_error, text)) {
        // A repeat takes no further room, so it is accepted even when the queue is full.
        ++pending_.messages.back().repeats;
    } else if (has_room_for(text)) {
        bytes_ += text.size();
        pending_.messages.push_back({to_error, std::move(text), 0});
    } else {
        pending_.dropped = 1;
    }
}

PendingConsole ConsoleQueue::take() {
    PendingConsole taken;
    std::lock_guard<std::mutex> guard(lock_);
    std::swap(taken, pending_);
    // The swap resets messages and `dropped` together, but the byte count lives outside that
    // record.
    bytes_ = 0;
    return taken;
}

bool ConsoleQueue::repeats_last(bool to_error, const std::string& text) const {
    if (pending_.messages.empty()) return false;
    const QueuedMessage& last = pending_.messages.back();
    return last.to_error == to_error && last.text == text;
}

bool ConsoleQueue::has_room_for(const std::string& text) const {
    // With 65000 bytes kept, a text of 536 bytes still fits and one of 537 does not.
    return pending_.messages.size() < CONSOLE_QUEUE_MESSAGES &&
           bytes_ + text.size() <= CONSOLE_QUEUE_BYTES;
}
