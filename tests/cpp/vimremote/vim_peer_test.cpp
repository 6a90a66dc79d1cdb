// The client against a real Vim for Windows (vim.exe built by
// tools/peers/build-vims.sh), named by TESSEL_VIM_EXE. Skipped without it.
#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "remote_test_support.h"
#include "server_thread.h"
#include "vim_process.h"

static std::string vim_name(const std::string& stem) {
    return unique_name("TESSEL-" + stem + "-" + std::to_string(GetCurrentProcessId()));
}

// Has Vim quit while it evaluates the request.
static int quit_vim(const std::string& name, char** result) {
    return serverSendToVim(name.c_str(), "execute('qa!')", result);
}

class RealVim : public RemoteClient {
protected:
    static void SetUpTestSuite() {
        if (vim_program().empty()) return;
        vim = new VimProcess(vim_program(), vim_name("SHARED"));
    }
    static void TearDownTestSuite() {
        if (vim == nullptr) return;
        vimremote_init();
        if (vim->started()) quit_vim(vim->name(), nullptr);
        vimremote_uninit();
        vim->exited_within(5000);
        delete vim;
        vim = nullptr;
    }
    void SetUp() override {
        if (vim_program().empty())
            GTEST_SKIP() << "no vim.exe at TESSEL_VIM_EXE; tools/peers/build-vims.sh "
                            "builds it from the Vim sources in ../shared/peers or "
                            "$TESSEL_VIM_SOURCES";
        RemoteClient::SetUp();
        ASSERT_TRUE(vim != nullptr && vim->started()) << "vim.exe did not start";
    }

    // The answer to `expression` from the shared Vim, or "<-1>" for a failure.
    static std::string evaluate(const std::string& name, const std::string& expression) {
        OwnedText result;
        int outcome = serverSendToVim(name.c_str(), expression.c_str(), &result.text);
        if (outcome != 0) return "<" + std::to_string(outcome) + ">";
        return result.text != nullptr ? result.text : "<null>";
    }

    static VimProcess* vim;
};

VimProcess* RealVim::vim = nullptr;

// p_enc names the encoding of text that is not ASCII; Vim converts it to
// its own (UTF-8) and answers in UTF-8.
TEST_F(RealVim, RoundTripsInTheAnnouncedEncoding) {
    struct Case {
        const char* encoding;
        std::string expression;
        std::string expected;
    };
    const Case cases[] = {
        {"utf-8", "1+1", "2"},
        {"utf-8", "toupper('tessel')", "TESSEL"},
        {"utf-8", "''", ""},
        {"utf-8", "join(['one', 'two'], \"\\n\")", "one\ntwo"},
        {"utf-8", "'caf\xC3\xA9'", "caf\xC3\xA9"},
        {"latin1", "'caf\xE9'", "caf\xC3\xA9"},
        {"cp1252", "'\x80'", "\xE2\x82\xAC"},
    };
    char saved[sizeof p_enc];
    std::memcpy(saved, p_enc, sizeof p_enc);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        ASSERT_TRUE(vimremote_set_encoding(c.encoding));
        EXPECT_EQ(evaluate(vim->name(), c.expression), c.expected);
    }
    std::memcpy(p_enc, saved, sizeof p_enc);
}

TEST_F(RealVim, NamesMatchIgnoringCase) {
    std::string lower = vim->name();
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& name : {vim->name(), lower}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(evaluate(name, "2+3"), "5");
    }
}

TEST_F(RealVim, UnknownNamesFailAtOnce) {
    static char sentinel;
    char* result = &sentinel;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serverSendToVim((vim->name() + "-NOT").c_str(), "1", &result), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(result, &sentinel);
}

TEST_F(RealVim, LongTextsCrossBothWays) {
    EXPECT_EQ(evaluate(vim->name(), "repeat('x', 200000)"), std::string(200000, 'x'));
    EXPECT_EQ(evaluate(vim->name(), "strlen('" + std::string(100000, 'y') + "')"),
              "100000");
}

// Vim's error texts arrive without their terminating zero.
TEST_F(RealVim, ErrorsComeBackAsFailuresWithTheirText) {
    for (const char* expression : {"1+", "NoSuchFunction()"}) {
        SCOPED_TRACE(expression);
        OwnedText result;
        EXPECT_EQ(serverSendToVim(vim->name().c_str(), expression, &result.text), -1);
        ASSERT_NE(result.text, nullptr);
        EXPECT_EQ(std::string(result.text),
                  std::string("E449: Invalid expression received: \"") + expression + "\"");
    }
}

// Vim answers during the request's own send, so a Vim that quits while it
// evaluates ends that send with the answer 0: the call fails at once.
TEST_F(RealVim, VimQuittingDuringTheWaitEndsIt) {
    VimProcess quitting(vim_program(), vim_name("QUITTING"));
    ASSERT_TRUE(quitting.started());
    static char sentinel;
    char* result = &sentinel;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quit_vim(quitting.name(), &result), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(result, &sentinel);
    EXPECT_TRUE(quitting.exited_within(5000));
    EXPECT_EQ(evaluate(quitting.name(), "1"), "<-1>");
}

TEST_F(RealVim, InitAgainAfterUninitServes) {
    EXPECT_EQ(evaluate(vim->name(), "1+2"), "3");
    EXPECT_EQ(vimremote_uninit(), 0);
    EXPECT_EQ(evaluate(vim->name(), "1+2"), "<-1>");
    EXPECT_EQ(vimremote_init(), 0);
    ASSERT_NE(message_window, nullptr);
    EXPECT_EQ(evaluate(vim->name(), "1+2"), "3");
}

// A request sent from another thread while the message window's owner
// handles no messages: Vim cannot deliver its answer and answers -1 after
// its own send times out. The call fails then; it does not wait for Vim's
// window to go.
TEST_F(RealVim, UndeliverableAnswerFailsTheCall) {
    std::string outcome;
    EXPECT_TRUE(ends_without_pumping(
        [&] { outcome = evaluate(vim->name(), "4+4"); }, 20000));
    EXPECT_EQ(outcome, "<-1>");
    // Whatever reaches the window late is not taken for a later answer.
    pump_until([] { return false; }, 500);
    EXPECT_EQ(evaluate(vim->name(), "3+4"), "7");
}
