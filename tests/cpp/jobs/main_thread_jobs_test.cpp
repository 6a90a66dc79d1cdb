// The hand-off of jobs from the listener thread to R's main thread, with a
// test thread in R's place: jobs run on the main thread only, at top level,
// never inside the library's own work, and are withdrawn when not started in
// time. Run under ThreadSanitizer by make test-tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "jobs/jobs_standins.h"
#include "jobs/main_thread_jobs.h"

namespace {

// What the runner and the answerer saw, R's main thread writing it. Read by
// the test once the job has ended.
struct Runs {
    std::thread::id ran_on;
    std::thread::id answered_on;
    int count = 0;
    int answers = 0;
    int count_when_answered = 0;
    unsigned char code = 0;
    std::string text;
    std::string reply;
    int sender_length = 0;
    bool stop_inside = false;
    int answers_when_stop_returned = 0;
};
Runs runs;
// The jobs under test, made anew by each test.
std::shared_ptr<MainThreadJobs> jobs;

void record_run(unsigned char code, const std::string& text) {
    runs.ran_on = std::this_thread::get_id();
    runs.count += 1;
    runs.code = code;
    runs.text = text;
    if (!runs.stop_inside) return;
    jobs->release_running();
    runs.answers_when_stop_returned = runs.answers;
}

void record_answer(const char* reply, const PeerAddress& to) {
    runs.answered_on = std::this_thread::get_id();
    runs.answers += 1;
    runs.count_when_answered = runs.count;
    runs.reply = reply;
    runs.sender_length = to.length;
}

class Jobs : public ::testing::Test {
protected:
    void SetUp() override {
        runs = Runs();
        jobs = std::make_shared<MainThreadJobs>();
        ASSERT_TRUE(jobs->start(record_run, record_answer, 2000));
        standin_top_level = true;
    }
    void TearDown() override { jobs->stop(); }
    // Starts the jobs again with a wait of `wait_ms`.
    static void start_with_wait(int wait_ms) {
        jobs->stop();
        jobs = std::make_shared<MainThreadJobs>();
        ASSERT_TRUE(jobs->start(record_run, record_answer, wait_ms));
    }
};

Job a_job(const char* text = "1L") {
    PeerAddress sender{};
    sender.length = 7;
    return Job{3, text, sender, "UNKNOWN"};
}

// Hands `job` over and follows it as the listener does, until it has ended.
EndedJob follow(Job job) {
    jobs->hand_over(std::move(job));
    for (;;) {
        JobLook look = jobs->look();
        if (jobs->act_on(look)) continue;
        if (look.progress == JobProgress::ended) return jobs->take_ended();
        jobs->await(look.look_again_ms);
    }
}

// Runs one job from a listener thread while this thread pumps until it ends.
EndedJob run_from_listener(Job job) {
    std::atomic<bool> done{false};
    EndedJob ended;
    std::thread listener([&] {
        ended = follow(std::move(job));
        done = true;
    });
    while (!done) standin_pump(10);
    listener.join();
    return ended;
}

TEST_F(Jobs, AJobRunsOnTheMainThread) {
    EXPECT_TRUE(run_from_listener(a_job()).ran);
    EXPECT_EQ(runs.count, 1);
    EXPECT_EQ(runs.ran_on, std::this_thread::get_id());
}

// The listener goes on receiving into its buffers while the job waits and
// runs: the job keeps its own code and text, and the main thread answers
// its sender with its reply, once, after it ran, and before Stop inside it
// returns.
TEST_F(Jobs, AJobKeepsWhatItCarriesWhileTheListenersBufferIsReused) {
    for (bool stop_inside : {false, true}) {
        runs = Runs();
        runs.stop_inside = stop_inside;
        char datagram[64] = "x <- 1";
        std::atomic<bool> handed{false};
        std::atomic<bool> done{false};
        EndedJob ended;
        std::thread listener([&] {
            jobs->hand_over(a_job(datagram));
            std::snprintf(datagram, sizeof datagram, "the next datagram");
            handed = true;
            // What remains of following it, as follow() does.
            for (;;) {
                JobLook look = jobs->look();
                if (look.progress == JobProgress::ended) break;
                jobs->await(look.look_again_ms);
            }
            ended = jobs->take_ended();
            done = true;
        });
        while (!handed) std::this_thread::yield();
        while (!done) standin_pump(10);
        listener.join();
        EXPECT_TRUE(ended.ran) << stop_inside;
        EXPECT_EQ(runs.count, 1);
        EXPECT_EQ(runs.code, 3);
        EXPECT_EQ(runs.text, "x <- 1");
        EXPECT_EQ(runs.answers, 1);
        EXPECT_EQ(runs.answered_on, std::this_thread::get_id());
        EXPECT_EQ(runs.count_when_answered, 1);
        EXPECT_EQ(runs.reply, "UNKNOWN");
        EXPECT_EQ(runs.sender_length, 7);
        EXPECT_EQ(runs.answers_when_stop_returned, stop_inside ? 1 : 0);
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
        std::atomic<bool> looked{false};
        std::atomic<bool> done{false};
        EndedJob ended;
        std::thread listener([&] {
            jobs->hand_over(a_job());
            jobs->signal_end(asked ? count_end_signal : nullptr);
            EXPECT_EQ(jobs->look().progress, JobProgress::waiting);
            looked = true;
            jobs->await(-1);
            EXPECT_EQ(jobs->look().progress, JobProgress::ended);
            ended = jobs->take_ended();
            done = true;
        });
        while (!looked) std::this_thread::yield();
        while (!done) standin_pump(10);
        listener.join();
        EXPECT_TRUE(ended.ran);
        EXPECT_EQ(end_signals.load(), asked ? 1 : 0);
        if (asked) {
            EXPECT_EQ(signalled_on, std::this_thread::get_id());
        }
    }
}

TEST_F(Jobs, AJobNotStartedInTimeIsWithdrawn) {
    start_with_wait(100);
    standin_top_level = false;  // R is computing: the job must not start
    EndedJob ended = run_from_listener(a_job());
    EXPECT_FALSE(ended.ran);
    EXPECT_EQ(runs.count, 0);
    EXPECT_EQ(runs.answers, 0);
    // Withdrawn, it comes back whole for the listener to answer.
    EXPECT_EQ(ended.job.sender.length, 7);
}

TEST_F(Jobs, AJobThatArrivesDuringLibraryWorkRunsWhenItEnds) {
    bool ran = false;
    std::thread listener;
    {
        InsideLibrary work(jobs);
        listener = std::thread([&] { ran = follow(a_job()).ran; });
        // The wake-up comes while the main thread is busy in the library.
        for (int i = 0; i < 5; ++i) standin_pump(20);
        EXPECT_EQ(runs.count, 0);
    }
    while (runs.count == 0) standin_pump(10);
    listener.join();
    EXPECT_TRUE(ran);
}

// Back at its prompt after an error or an interrupt, R runs no task
// callback: nothing on the main thread wakes the job again.
TEST_F(Jobs, AJobThatFoundRBusyRunsOnceRIsBackWithoutAWakeFromR) {
    standin_top_level = false;
    std::atomic<bool> done{false};
    bool ran = false;
    std::thread listener([&] {
        ran = follow(a_job()).ran;
        done = true;
    });
    // EXPECT, not ASSERT: the listener thread must be joined either way.
    EXPECT_TRUE(standin_pump(1000));
    EXPECT_EQ(runs.count, 0);
    standin_top_level = true;
    while (!done) standin_pump(10);
    listener.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(runs.count, 1);
}

TEST_F(Jobs, StopWithdrawsAWaitingJob) {
    standin_top_level = false;
    std::atomic<bool> started{false};
    bool ran = true;
    std::thread listener([&] {
        started = true;
        ran = follow(a_job()).ran;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    jobs->withdraw_waiting();
    listener.join();
    EXPECT_FALSE(ran);
    EXPECT_EQ(runs.count, 0);
}

TEST_F(Jobs, ManyJobsWhileTheMainThreadComesAndGoes) {
    start_with_wait(20);
    constexpr int job_count = 2000;
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread listener([&] {
        for (int i = 0; i < job_count; ++i)
            if (follow(a_job()).ran) ++accepted;
        done = true;
    });
    for (int round = 0; !done; ++round) {
        standin_top_level = round % 7 != 0;
        if (round % 5 == 0) {
            InsideLibrary work(jobs);
            standin_pump(1);
        } else {
            standin_pump(1);
        }
    }
    listener.join();
    EXPECT_EQ(runs.count, accepted.load());
    EXPECT_GT(accepted.load(), 0);
}

}  // namespace
