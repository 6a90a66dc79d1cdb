// The messages for R's console that wait for R's main thread. While R is
// busy they are kept in the order they came, up to a bound in count and in
// bytes; a message that repeats the one before it (same console, same text)
// only counts on that one, and from the first message beyond the bound on
// every message is only counted, so that what is printed keeps the order of
// arrival.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr std::size_t CONSOLE_QUEUE_MESSAGES = 500;
constexpr std::size_t CONSOLE_QUEUE_BYTES = 64 * 1024;

struct QueuedMessage {
    bool to_error;
    std::string text;
    // How many more times it came right after itself.
    std::uint64_t repeats;
};

struct PendingConsole {
    std::vector<QueuedMessage> messages;
    // Messages that came after the bound was reached.
    std::uint64_t dropped = 0;
};

class ConsoleQueue {
public:
    // Keeps a message, counts it as a repeat, or counts it as dropped.
    void add(bool to_error, std::string text);
    // What was kept and counted; the queue is empty afterwards.
    PendingConsole take();

private:
    bool repeats_last(bool to_error, const std::string& text) const;
    bool has_room_for(const std::string& text) const;

    std::mutex lock_;
    PendingConsole pending_;
    std::size_t bytes_ = 0;
};
