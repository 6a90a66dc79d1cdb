// Peers that would hold the caller or fill its memory: a server window whose
// thread takes no messages, requests that name such a window as their sender,
// floods of replies, and an answer that comes after its request gave up.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "remote_test_support.h"
#include "resident_memory.h"
#include "server_thread.h"
#include "vimremote/message_window.h"
#include "vimremote/remote_kinds.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

static long long ms_since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A server window whose thread takes no messages until the end of the scope,
// as a console Vim running a shell command does.
class HungServer {
public:
    explicit HungServer(const std::string& name) : name_(name), server_(name, accept_all()) {
        server_.post([this](ServerThread&) {
            holding_ = true;
            while (!released_) std::this_thread::sleep_for(milliseconds(1));
        });
        while (!holding_) std::this_thread::sleep_for(milliseconds(1));
    }
    ~HungServer() { released_ = true; }
    window_handle window() const { return server_.window(); }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::atomic<bool> holding_{false}, released_{false};
    ServerThread server_;
};

TEST_F(RemoteClient, HungServerHoldsTheRequestNoLongerThanItsDeadline) {
    HungServer hung(unique_name("hung"));
    for (int limit_ms : {0, 50, 5000}) {
        SCOPED_TRACE(limit_ms);
        static char sentinel;
        char* result = &sentinel;
        Deadline deadline(limit_ms);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(vimremote_remoteexpr_within(hung.name().c_str(), "x", &result, deadline),
                  VIMREMOTE_TIMED_OUT);
        EXPECT_LT(ms_since(start), std::max(limit_ms, Deadline::setup_floor_ms) + 50);
        EXPECT_EQ(result, &sentinel);
    }
}

// Each forged request is handled at once, however many come: the refusal
// waits for the named window once, then refusals pause. Once the pause is
// over, an honest requester is refused with an error again.
TEST_F(RemoteClient, ForgedSendersDoNotHoldTheMessageWindow) {
    HungServer hung(unique_name("hung-sender"));
    ServerThread gone(unique_name("gone-sender"), accept_all());
    gone.post([](ServerThread& s) { s.destroy_window(); });
    ASSERT_TRUE(pump_until([&] { return gone.jobs_done(); }));
    for (window_handle named : {hung.window(), gone.window()}) {
        ServerThread forger(unique_name("forger"), accept_all());
        long long longest = 0, total = 0;
        forger.post([&](ServerThread& s) {
            Clock::time_point all = Clock::now();
            for (int i = 0; i < 200; ++i) {
                Clock::time_point one = Clock::now();
                s.send(message_window, REMOTE_REQUEST, "x", true, named);
                longest = std::max(longest, ms_since(one));
            }
            total = ms_since(all);
        });
        ASSERT_TRUE(pump_until([&] { return forger.jobs_done(); }, 10000));
        EXPECT_LT(longest, refusal_limit_ms + 50);
        EXPECT_LT(total, 400);
    }
    std::this_thread::sleep_for(milliseconds(refusal_pause_ms));
    ServerThread honest(unique_name("honest"), accept_all());
    honest.post([](ServerThread& s) { s.send(message_window, REMOTE_REQUEST, "x"); });
    ASSERT_TRUE(pump_until([&] { return honest.jobs_done(); }));
    std::vector<Received> got = honest.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].kind, REMOTE_ERROR);
}

// 2,000 replies of 64 KB, from a window the library never sent to and from
// the server once its request is over, leave at most a bounded queue behind.
TEST_F(RemoteClient, FloodsOfRepliesLeaveMemoryBounded) {
    if (!resident_memory_is_measurable()) GTEST_SKIP() << "resident memory is the sanitizer's here";
    std::string name = unique_name("flooding");
    ServerThread server(name, answer_with(REMOTE_RESULT, "r"));
    ServerThread stranger(unique_name("stranger"), accept_all());
    OwnedText result;
    ASSERT_EQ(serverSendToVim(name.c_str(), "x", &result.text), 0);
    for (ServerThread* from : {&stranger, &server}) {
        SCOPED_TRACE(from == &server ? "server" : "stranger");
        std::size_t before = resident_bytes();
        from->post([](ServerThread& s) {
            const unsigned kinds[] = {REMOTE_REPLY, REMOTE_RESULT, REMOTE_ERROR};
            const std::string text(64 << 10, 'f');
            for (int i = 0; i < 2000; ++i) s.send(message_window, kinds[i % 3], text);
        });
        ASSERT_TRUE(pump_until([&] { return from->jobs_done(); }, 120000));
        std::size_t after = resident_bytes();
        ASSERT_GT(before, 0u);
        EXPECT_LT(static_cast<long long>(after) - static_cast<long long>(before), 10ll << 20)
            << "before " << before << ", after " << after;
    }
}

// A server that answers the first request only after its wait has ended:
// while nothing waits, or during the next request's own send, ahead of the
// next answer (a Vim answers its requests in order). Either way the next
// request gets its own answer, and the late one is not left queued.
TEST_F(RemoteClient, LateAnswerIsNotTheNextRequestsAnswer) {
    for (bool during_next : {false, true}) {
        SCOPED_TRACE(during_next ? "during the next send" : "between requests");
        std::string name = unique_name("late");
        std::atomic<int> requests{0};
        ServerThread server(name, [&](ServerThread& self, window_handle sender,
                                      const CopyData& message) -> std::intptr_t {
            if (message.kind != REMOTE_REQUEST) return 1;
            if (++requests == 1) {
                if (!during_next)
                    self.post([sender](ServerThread& s) {
                        std::this_thread::sleep_for(milliseconds(80));
                        s.send(sender, REMOTE_RESULT, "late");
                    });
                return 1;
            }
            if (during_next) self.send(sender, REMOTE_RESULT, "late");
            self.send(sender, REMOTE_RESULT, "fresh");
            return 1;
        });
        OwnedText first, second;
        EXPECT_EQ(vimremote_remoteexpr_within(name.c_str(), "one", &first.text, Deadline(30)),
                  VIMREMOTE_TIMED_OUT);
        ASSERT_TRUE(pump_until([&] { return server.jobs_done(); }));
        EXPECT_EQ(serverSendToVim(name.c_str(), "two", &second.text), 0);
        ASSERT_NE(second.text, nullptr);
        EXPECT_STREQ(second.text, "fresh");
        int code = 5;
        EXPECT_EQ(serverGetReply(server.window(), &code, 1, 0), nullptr);
    }
}
