// The messages for R's console that wait for R's main thread. While R is
// busy they are kept in the order they came, up to a bound in count and in
// bytes; from the first message beyond the bound on every message is only
// counted, so that what is printed keeps the order of arrival.
//
// A message that repeats the one before it (same console, same text) only
// counts, whether the one before is still queued or was printed already: it
// is printed once, and then its count at most once a second while it goes
// on, however often the main thread drains the queue. The count of a run
// that ended (another message came, or the main thread printed something of
// its own) is printed before whatever follows it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

constexpr std::size_t CONSOLE_QUEUE_MESSAGES = 500;
constexpr std::size_t CONSOLE_QUEUE_BYTES = 64 * 1024;
// How often the count of a message that goes on repeating is printed.
constexpr std::chrono::milliseconds CONSOLE_COUNT_EVERY(1000);

struct ConsoleLine {
    bool to_error;
    std::string text;
};

class ConsoleQueue {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps a message, counts it as a repeat, or counts it as dropped.
    // Returns whether the main thread has a line to print for it now (a
    // repeat only counts).
    bool add(bool to_error, std::string text);
    // The lines to print now, in order; the queue is empty afterwards. With
    // `run_ends`, the caller prints a line of its own next, so a count held
    // back is given now and the next repeat is a new message.
    std::vector<ConsoleLine> take(Clock::time_point now, bool run_ends);
    // Milliseconds until a count held back is due (0 when it is), or until
    // it is worth looking again while a queued message repeats; -1 when no
    // count waits.
    int count_due_ms(Clock::time_point now);

private:
    struct Queued {
        bool to_error;
        std::string text;
        std::uint64_t repeats;  // how many more times it came right after itself
    };
    // The last message printed and the repeats not yet counted on the console.
    struct Run {
        bool to_error = false;
        std::string text;
        bool active = false;
        std::uint64_t uncounted = 0;
        Clock::time_point last_line{};
    };

    bool repeats_last(bool to_error, const std::string& text) const;
    bool has_room_for(const std::string& text) const;
    void end_run(std::vector<ConsoleLine>& lines);

    std::mutex lock_;
    std::vector<Queued> queued_;
    std::size_t bytes_ = 0;
    // Messages that came after the bound was reached.
    std::uint64_t dropped_ = 0;
    Run run_;
};
