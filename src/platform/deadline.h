// The one time limit of a notification, taken when the notification gate
// starts it. Every step of reaching a server and waiting for its answer
// checks the same deadline, so a peer that stalls, floods or lies holds R no
// longer than the limit. The wait for an answer ends at the limit exactly;
// the one-time steps of reaching a server (opening a display, probing or
// connecting to a socket) may take a small floor, so that a limit of 0 still
// reaches an idle Vim.
#pragma once

#include <algorithm>
#include <chrono>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    // What the one-time steps may take even when the limit is shorter.
    static constexpr int setup_floor_ms = 20;

    // Ends `limit_ms` after `start` (a negative limit is 0).
    explicit Deadline(int limit_ms, Clock::time_point start = Clock::now())
        : Deadline(start, ms(limit_ms), std::max(ms(limit_ms), ms(setup_floor_ms))) {}

    // The same notification with a shorter wait for the answer: at most
    // `wait_ms` after the start; the floor of the one-time steps stays.
    Deadline within(int wait_ms) const {
        Clock::duration answer = std::min(answer_, ms(wait_ms));
        return Deadline(start_, answer, std::max(answer, ms(setup_floor_ms)));
    }
    // The same notification with every step, the one-time ones too, ending at
    // most `limit_ms` after the start.
    Deadline cut_to(int limit_ms) const {
        return Deadline(start_, std::min(answer_, ms(limit_ms)),
                        std::min(setup_, ms(limit_ms)));
    }

    // Milliseconds left (rounded up) for the wait for an answer and for a
    // one-time step; 0 once that end has passed.
    int answer_left_ms() const { return left(answer_); }
    int setup_left_ms() const { return left(setup_); }
    bool answer_passed() const { return answer_left_ms() == 0; }
    bool setup_passed() const { return setup_left_ms() == 0; }

    // Milliseconds on the clock every deadline runs on, for the waits that
    // end at a time of it.
    static long long now_ms() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }

private:
    Deadline(Clock::time_point start, Clock::duration answer,
             Clock::duration setup)
        : start_(start), answer_(answer), setup_(setup) {}

    static Clock::duration ms(int count) {
        return std::chrono::milliseconds(std::max(0, count));
    }
    int left(Clock::duration span) const {
        auto rest = std::chrono::duration_cast<std::chrono::microseconds>(
            start_ + span - Clock::now());
        return rest.count() <= 0 ? 0 : static_cast<int>((rest.count() + 999) / 1000);
    }

    Clock::time_point start_;
    Clock::duration answer_;
    Clock::duration setup_;
};
