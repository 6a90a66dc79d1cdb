// The client against vim-standin servers in processes of their own.
#include <chrono>
#include <thread>
#include <vector>

#include "remote_test_support.h"
#include "standin_process.h"

// One server with its own name and log. The member order matters: `process` is initialized last
// because arguments() reads `name` and `log`, which must be built by then.
struct Standin {
    std::string name = unique_name("standin");
    std::string log = temp_path("standin-log");
    StandinProcess process;

    explicit Standin(std::vector<std::string> options)
        : process(arguments(std::move(options)), log) {}

    std::vector<std::string> arguments(std::vector<std::string> options) {
        std::vector<std::string> all = {"--servername", name, "--log", log};
        all.insert(all.end(), options.begin(), options.end());
        return all;
    }
};

// Its address marks a result place that the call has not written. It is not heap memory, so it
// must not reach std::free.
static char sentinel;

TEST_F(RemoteClient, StandinAnswersAsItsOptionsSay) {
    struct Case {
        std::vector<std::string> options;
        int expected;
        const char* text;  // null: the result place stays untouched
    };
    const Case cases[] = {
        {{}, 0, ""},
        {{"--result", "a value"}, 0, "a value"},
        // Vim sends error texts without their terminating zero.
        {{"--error", "E449: Invalid expression received"}, -1,
         "E449: Invalid expression received"},
        {{"--refuse"}, -1, nullptr},
    };
    for (const Case& c : cases) {
        // A new server for each case, with a fresh name and log, so no request of an earlier case
        // shows up in the log check.
        Standin server(c.options);
        ASSERT_TRUE(server.process.started());
        SCOPED_TRACE(server.name);
        char* result = &sentinel;
        EXPECT_EQ(serverSendToVim(server.name.c_str(), "UpdateOB('both')", &result),
                  c.expected);
        if (c.text == nullptr) {
            EXPECT_EQ(result, &sentinel);
        } else {
            // An empty answer is still a string: the case without options expects "", not null,
            // and the caller frees it.
            ASSERT_NE(result, nullptr);
            EXPECT_STREQ(result, c.text);
            std::free(result);
        }
        // Checked for every case: a server that refuses or reports an error has logged the request
        // too.
        EXPECT_EQ(read_lines(server.log),
                  std::vector<std::string>{"UpdateOB('both')"});
    }
}

// Only 12 characters of the class name are compared, and their case counts.
TEST_F(RemoteClient, OnlyVimMessageClassesAreConsidered) {
    struct Case {
        const char* class_name;
        int expected;
    };
    // "VIM_MESSAGE" has 11 characters, so it differs at the 12th, where its terminating zero
    // stands against the S. "VIM_MESSAGES_EXTRA" agrees in all 12 and differs only after them.
    std::vector<Case> cases = {{"VIM_MESSAGE", -1}, {"VIM_MESSAGES_EXTRA", 0}};
#ifndef _WIN32
    // Windows keeps one spelling per class name (its atoms ignore case), so
    // there a class differing only in case reads back as "VIM_MESSAGES".
    cases.push_back({"Vim_Messages", -1});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.class_name);
        Standin server({"--class", c.class_name});
        ASSERT_TRUE(server.process.started());
        OwnedText result;
        EXPECT_EQ(serverSendToVim(server.name.c_str(), "x", &result.text), c.expected);
        // A server that is passed over must not even see the request, so its log stays empty.
        EXPECT_EQ(read_lines(server.log).size(), c.expected == 0 ? 1u : 0u);
    }
}

TEST_F(RemoteClient, ServerProcessEndingBeforeItAnswersEndsTheWait) {
    Standin server({"--no-answer", "--exit-after", "1"});
    ASSERT_TRUE(server.process.started());
    char* result = &sentinel;
    auto start = std::chrono::steady_clock::now();
    // The request was delivered, so the call reports 0; the lost answer shows as a null text. A
    // refusal differs: -1, with the result place untouched.
    EXPECT_EQ(serverSendToVim(server.name.c_str(), "x", &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(server.process.exited_within(3000));
}

TEST_F(RemoteClient, ServerProcessKilledWhileWeWaitEndsTheWait) {
    Standin server({"--no-answer"});
    ASSERT_TRUE(server.process.started());
    // The call below blocks this thread, so the kill comes from another. Waiting for the log line
    // makes sure the request has arrived, so the server dies during the wait for the answer and
    // not before the send.
    std::thread killer([&server] {
        while (read_lines(server.log).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.process.kill();
    });
    char* result = &sentinel;
    EXPECT_EQ(serverSendToVim(server.name.c_str(), "x", &result), 0);
    EXPECT_EQ(result, nullptr);
    // The thread refers to `server`, so it must end before `server` goes out of scope.
    killer.join();
}

TEST_F(RemoteClient, StandinEndsAfterItsRequests) {
    Standin server({"--exit-after", "2"});
    ASSERT_TRUE(server.process.started());
    OwnedText first, second;
    EXPECT_EQ(serverSendToVim(server.name.c_str(), "one", &first.text), 0);
    EXPECT_EQ(serverSendToVim(server.name.c_str(), "two", &second.text), 0);
    // The exit is awaited before the third request, which must find no server under the name and
    // fail with -1.
    EXPECT_TRUE(server.process.exited_within(3000));
    EXPECT_EQ(read_lines(server.log), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(serverSendToVim(server.name.c_str(), "three", nullptr), -1);
}
