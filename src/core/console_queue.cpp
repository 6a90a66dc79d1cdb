// The bounded queue of console messages; see console_queue.h.
#include "core/console_queue.h"

#include <utility>

namespace {

// "time" or "times", "message" or "messages".
std::string counted(std::uint64_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

ConsoleLine count_line(bool to_error, std::uint64_t repeats) {
    return {to_error, "tessel: the message above came " + counted(repeats, "more time") + ".\n"};
}

}  // namespace

bool ConsoleQueue::add(bool to_error, std::string text) {
    std::lock_guard<std::mutex> guard(lock_);
    if (dropped_ > 0) {
        ++dropped_;
        return false;
    }
    if (repeats_last(to_error, text)) {
        if (queued_.empty())
            ++run_.uncounted;
        else
            ++queued_.back().repeats;
        return false;
    }
    if (!has_room_for(text)) {
        dropped_ = 1;
        return true;
    }
    bytes_ += text.size();
    queued_.push_back({to_error, std::move(text), 0});
    return true;
}

std::vector<ConsoleLine> ConsoleQueue::take(Clock::time_point now, bool run_ends) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<ConsoleLine> lines;
    if (!queued_.empty()) end_run(lines);
    for (std::size_t i = 0; i < queued_.size(); ++i) {
        Queued& message = queued_[i];
        lines.push_back({message.to_error, std::move(message.text)});
        if (i + 1 < queued_.size()) {
            if (message.repeats > 0) lines.push_back(count_line(message.to_error, message.repeats));
            continue;
        }
        // The last one may go on repeating: its count waits.
        run_.to_error = message.to_error;
        run_.text = lines.back().text;
        run_.active = true;
        run_.uncounted = message.repeats;
        run_.last_line = now;
    }
    queued_.clear();
    bytes_ = 0;
    if (run_.uncounted > 0 && now - run_.last_line >= CONSOLE_COUNT_EVERY) {
        lines.push_back(count_line(run_.to_error, run_.uncounted));
        run_.uncounted = 0;
        run_.last_line = now;
    }
    if (dropped_ > 0) {
        end_run(lines);
        lines.push_back({true, "tessel: " + counted(dropped_, "more message") +
                                   " came while R was busy and did not fit in the queue.\n"});
        dropped_ = 0;
    }
    if (run_ends) end_run(lines);
    return lines;
}

int ConsoleQueue::count_due_ms(Clock::time_point now) {
    std::lock_guard<std::mutex> guard(lock_);
    // A queued message that repeats is printed first: its count's time is
    // known then, so look again in a while.
    if (!queued_.empty())
        return queued_.back().repeats > 0 ? static_cast<int>(CONSOLE_COUNT_EVERY.count()) : -1;
    if (run_.uncounted == 0) return -1;
    auto due = run_.last_line + CONSOLE_COUNT_EVERY - now;
    if (due.count() <= 0) return 0;
    // Rounded up: looking early would find it not yet due.
    return static_cast<int>(
        (std::chrono::duration_cast<std::chrono::microseconds>(due).count() + 999) / 1000);
}

void ConsoleQueue::end_run(std::vector<ConsoleLine>& lines) {
    if (run_.uncounted > 0) lines.push_back(count_line(run_.to_error, run_.uncounted));
    run_ = Run{};
}

bool ConsoleQueue::repeats_last(bool to_error, const std::string& text) const {
    if (queued_.empty()) return run_.active && run_.to_error == to_error && run_.text == text;
    const Queued& last = queued_.back();
    return last.to_error == to_error && last.text == text;
}

bool ConsoleQueue::has_room_for(const std::string& text) const {
    return queued_.size() < CONSOLE_QUEUE_MESSAGES && bytes_ + text.size() <= CONSOLE_QUEUE_BYTES;
}
