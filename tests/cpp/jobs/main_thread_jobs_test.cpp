// The hand-off of jobs from the listener thread to R's main thread, with a
// test thread in R's place: jobs run on the main thread only, at top level,
// never inside the library's own work, and are withdrawn when not started in
// time. Run under ThreadSanitizer by make test-tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "jobs/jobs_standins.h"
#include "listener/main_thread_jobs.h"

namespace {

struct JobRecord {
    std::thread::id ran_on;
    std::thread::id answered_on;
    int runs = 0;
    int answers = 0;
    int runs_when_answered = 0;
    bool stop_inside = false;
    int answers_when_stop_returned = 0;
};

void record_job(void* data) {
    JobRecord* record = static_cast<JobRecord*>(data);
    record->ran_on = std::this_thread::get_id();
    record->runs += 1;
    if (!record->stop_inside) return;
    tessel_jobs_release_running();
    record->answers_when_stop_returned = record->answers;
}

void record_answer(void* data) {
    JobRecord* record = static_cast<JobRecord*>(data);
    record->answered_on = std::this_thread::get_id();
    record->answers += 1;
    record->runs_when_answered = record->runs;
}

class Jobs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tessel_jobs_start(2000));
        standin_top_level = true;
    }
    void TearDown() override { tessel_jobs_stop(); }
    // Starts the jobs again with a wait of `wait_ms`.
    static void start_with_wait(int wait_ms) {
        tessel_jobs_stop();
        ASSERT_TRUE(tessel_jobs_start(wait_ms));
    }
};

// Hands one job over and follows it as the listener does, until it has
// ended. True when it ran.
bool follow(JobRecord& record, job_end_signal at_end = nullptr) {
    tessel_jobs_hand_over(record_job, record_answer, &record);
    for (;;) {
        int look_again_ms = -1;
        JobProgress progress = tessel_jobs_progress(at_end, &look_again_ms);
        if (progress != JobProgress::pending) return progress == JobProgress::done;
        tessel_jobs_await(look_again_ms);
    }
}

// Runs one job from a listener thread while this thread pumps until it ends.
bool run_from_listener(JobRecord& record, std::atomic<bool>* started = nullptr) {
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread listener([&] {
        if (started != nullptr) *started = true;
        ran = follow(record);
        done = true;
    });
    while (!done) standin_pump(10);
    listener.join();
    return ran;
}

TEST_F(Jobs, AJobRunsOnTheMainThread) {
    JobRecord record;
    EXPECT_TRUE(run_from_listener(record));
    EXPECT_EQ(record.runs, 1);
    EXPECT_EQ(record.ran_on, std::this_thread::get_id());
}

TEST_F(Jobs, TheMainThreadAnswersARunJobOnceAfterIt) {
    for (bool stop_inside : {false, true}) {
        JobRecord record;
        record.stop_inside = stop_inside;
        EXPECT_TRUE(run_from_listener(record));
        EXPECT_EQ(record.answers, 1) << stop_inside;
        EXPECT_EQ(record.answered_on, std::this_thread::get_id());
        EXPECT_EQ(record.runs_when_answered, 1);
        // Stop inside the job answers it while the socket is still open.
        EXPECT_EQ(record.answers_when_stop_returned, stop_inside ? 1 : 0);
    }
}

std::atomic<int> end_signals{0};
std::thread::id signalled_on;

void count_end_signal() {
    signalled_on = std::this_thread::get_id();
    ++end_signals;
}

// The listener asks for the signal when datagrams wait behind the job; the
// main thread gives it once the job has ended, and only when asked.
TEST_F(Jobs, TheMainThreadSignalsTheEndOfAJobWhenAsked) {
    for (bool asked : {true, false}) {
        end_signals = 0;
        JobRecord record;
        std::atomic<bool> looked{false};
        std::atomic<bool> done{false};
        JobProgress after_end = JobProgress::pending;
        std::thread listener([&] {
            tessel_jobs_hand_over(record_job, record_answer, &record);
            int look_again_ms = -1;
            EXPECT_EQ(tessel_jobs_progress(asked ? count_end_signal : nullptr, &look_again_ms),
                      JobProgress::pending);
            looked = true;
            tessel_jobs_await(-1);
            after_end = tessel_jobs_progress(nullptr, &look_again_ms);
            done = true;
        });
        while (!looked) std::this_thread::yield();
        while (!done) standin_pump(10);
        listener.join();
        EXPECT_EQ(after_end, JobProgress::done);
        EXPECT_EQ(record.answers, 1);
        EXPECT_EQ(end_signals.load(), asked ? 1 : 0);
        if (asked) {
            EXPECT_EQ(signalled_on, std::this_thread::get_id());
        }
    }
}

TEST_F(Jobs, AJobNotStartedInTimeIsWithdrawn) {
    start_with_wait(100);
    standin_top_level = false;  // R is computing: the job must not start
    JobRecord record;
    EXPECT_FALSE(run_from_listener(record));
    EXPECT_EQ(record.runs, 0);
    EXPECT_EQ(record.answers, 0);
}

TEST_F(Jobs, AJobThatArrivesDuringLibraryWorkRunsWhenItEnds) {
    JobRecord record;
    bool ran = false;
    std::thread listener;
    {
        LibraryWork work;
        listener = std::thread([&] { ran = follow(record); });
        // The wake-up comes while the main thread is busy in the library.
        for (int i = 0; i < 5; ++i) standin_pump(20);
        EXPECT_EQ(record.runs, 0);
    }
    while (record.runs == 0) standin_pump(10);
    listener.join();
    EXPECT_TRUE(ran);
}

// Back at its prompt after an error or an interrupt, R runs no task
// callback: nothing on the main thread wakes the job again.
TEST_F(Jobs, AJobThatFoundRBusyRunsOnceRIsBackWithoutAWakeFromR) {
    standin_top_level = false;
    JobRecord record;
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread listener([&] {
        ran = follow(record);
        done = true;
    });
    // EXPECT, not ASSERT: the listener thread must be joined either way.
    EXPECT_TRUE(standin_pump(1000));
    EXPECT_EQ(record.runs, 0);
    standin_top_level = true;
    while (!done) standin_pump(10);
    listener.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(record.runs, 1);
}

TEST_F(Jobs, StopWithdrawsAWaitingJob) {
    standin_top_level = false;
    JobRecord record;
    std::atomic<bool> started{false};
    bool ran = true;
    std::thread listener([&] {
        started = true;
        ran = follow(record);
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tessel_jobs_withdraw_waiting();
    listener.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(record.runs, 0);
}

TEST_F(Jobs, ManyJobsWhileTheMainThreadComesAndGoes) {
    start_with_wait(20);
    constexpr int jobs = 2000;
    JobRecord record;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread listener([&] {
        for (int i = 0; i < jobs; ++i)
            if (follow(record)) ++accepted;
        done = true;
    });
    for (int round = 0; !done; ++round) {
        standin_top_level = round % 7 != 0;
        if (round % 5 == 0) {
            LibraryWork work;
            standin_pump(1);
        } else {
            standin_pump(1);
        }
    }
    listener.join();
    EXPECT_EQ(record.runs, accepted.load());
    EXPECT_GT(accepted.load(), 0);
}

}  // namespace
