// Asking a server to evaluate an expression: finding the server, the
// request, and collecting its answer from the reply queue.
#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

#include "remote_test_support.h"
#include "server_thread.h"
#include "vimremote/remote_kinds.h"
#include "vimremote/server_search.h"

static char sentinel;  // stands for a result place the call must not touch

TEST_F(RemoteClient, AnswersSentDuringTheRequestAreCollected) {
    struct Case {
        unsigned kind;
        std::string text;
        int expected;
    };
    const Case cases[] = {
        {REMOTE_RESULT, "42", 0},
        {REMOTE_RESULT, "", 0},  // empty, not null
        {REMOTE_RESULT, "line one\nline two", 0},
        {REMOTE_ERROR, "E15: Invalid expression", -1},
    };
    // answer_with sends its text while it handles the request, so the answer is already there when
    // the request's send returns.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = unique_name("answering");
        ServerThread server(name, answer_with(c.kind, c.text));
        OwnedText result;
        // An error text fills the result place just as a result does; the return value, -1 against
        // 0, tells them apart.
        EXPECT_EQ(serverSendToVim(name.c_str(), "Expr()", &result.text), c.expected);
        ASSERT_NE(result.text, nullptr);
        EXPECT_EQ(std::string(result.text), c.text);
        std::vector<Received> got = server.received();
        // Each call sends two messages, the encoding announcement before the request, so the
        // server knows the encoding by the time the text arrives.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, REMOTE_ENCODING);
        // The lengths count the closing zero, which travels with the text: 5 + 1 here and 6 + 1
        // for the request.
        EXPECT_EQ(got[0].bytes, std::string("utf-8", 6));
        EXPECT_EQ(got[1].kind, REMOTE_REQUEST);
        EXPECT_EQ(got[1].bytes, std::string("Expr()", 7));
        EXPECT_EQ(got[1].sender, message_window);
    }
}

TEST_F(RemoteClient, ResultPlaceMayBeNull) {
    std::string name = unique_name("no-place");
    ServerThread server(name, answer_with(REMOTE_ERROR, "E1"));
    EXPECT_EQ(serverSendToVim(name.c_str(), "x", nullptr), -1);
    // The error text was taken off the queue although there was no place to put it; otherwise it
    // would turn up here.
    EXPECT_EQ(serverGetReply(server.window(), nullptr, 0, 0), nullptr);
}

// The answer comes after the send has returned: the wait collects it.
TEST_F(RemoteClient, LaterAnswerEndsTheWait) {
    std::string name = unique_name("later");
    ServerThread server(name, [](ServerThread& self, window_handle sender,
                                 const CopyData& message) -> std::intptr_t {
        // Posted instead of sent: jobs run only after the queue has been drained, so the handler
        // has returned 1 and the request's send can finish before the answer leaves.
        if (message.kind == REMOTE_REQUEST)
            self.post([sender](ServerThread& s) {
                s.send(sender, REMOTE_ENCODING, "utf-8");
                s.send(sender, REMOTE_RESULT, "late");
            });
        return 1;
    });
    OwnedText result;
    EXPECT_EQ(vimremote_remoteexpr(name.c_str(), "x", &result.text), 0);
    ASSERT_NE(result.text, nullptr);
    EXPECT_STREQ(result.text, "late");
}

// A plain reply from the server does not answer the request and stays
// queued; a result from another window, one never sent to, is dropped.
TEST_F(RemoteClient, OnlyTheServersAnswerEndsTheWait) {
    ServerThread other(unique_name("other"), accept_all());
    window_handle other_window = other.window();
    std::string name = unique_name("noisy");
    ServerThread server(name, [other_window](ServerThread& self,
                                             window_handle sender,
                                             const CopyData& message) -> std::intptr_t {
        if (message.kind != REMOTE_REQUEST) return 1;
        self.send(sender, REMOTE_REPLY, "plain");
        // Sent by this server but naming the other window as sender, which is what the client has
        // to go by.
        self.send(sender, REMOTE_RESULT, "not yours", true, other_window);
        self.post([sender](ServerThread& s) { s.send(sender, REMOTE_RESULT, "yours"); });
        return 1;
    });
    OwnedText result, plain;
    // Both decoys arrive during the request and the real answer only afterwards, so a wait that
    // took the first text to come would return the wrong one.
    EXPECT_EQ(serverSendToVim(name.c_str(), "x", &result.text), 0);
    ASSERT_NE(result.text, nullptr);
    EXPECT_STREQ(result.text, "yours");
    plain.text = serverGetReply(server.window(), nullptr, 1, 0);
    ASSERT_NE(plain.text, nullptr);
    EXPECT_STREQ(plain.text, "plain");
    // A value the library would not store by chance shows that `code` stays untouched when there
    // is nothing to fetch.
    int code = 7;
    EXPECT_EQ(serverGetReply(other_window, &code, 1, 0), nullptr);
    EXPECT_EQ(code, 7);
}

TEST_F(RemoteClient, ServerGoneBeforeAnsweringEndsTheWait) {
    std::string name = unique_name("vanishing");
    ServerThread server(name, [](ServerThread& self, window_handle,
                                 const CopyData& message) -> std::intptr_t {
        // The request is accepted first and the window destroyed from a job, so the client is
        // already owed an answer when the server goes.
        if (message.kind == REMOTE_REQUEST)
            self.post([](ServerThread& s) { s.destroy_window(); });
        return 1;
    });
    char* result = &sentinel;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serverSendToVim(name.c_str(), "x", &result), 0);
    // The call reports 0 but replaces the sentinel with null. That sets a vanished server apart
    // from a failed send, which returns -1 and leaves the place alone.
    EXPECT_EQ(result, nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// Answering the request with a fixed value and nothing else.
static Behaviour answer_request_with(std::intptr_t answer) {
    return [answer](ServerThread&, window_handle,
                    const CopyData& message) -> std::intptr_t {
        // The encoding announcement is still accepted with 1, so the failure under test comes from
        // the request itself.
        return message.kind == REMOTE_REQUEST ? answer : 1;
    };
}

// A refusal (0), and -1, with which Vim tells that it could not deliver
// its answer, end the call at once.
TEST_F(RemoteClient, FailuresLeaveTheResultPlaceAlone) {
    std::string refusing = unique_name("refusing");
    ServerThread refuser(refusing, answer_request_with(0));
    std::string undelivered = unique_name("undelivered");
    ServerThread failing(undelivered, answer_request_with(-1));
    // The first two names reach a server that fails the request; `nobody` matches no window, so
    // there the search itself fails.
    for (const std::string& name :
         {refusing, undelivered, unique_name("nobody"), std::string()}) {
        SCOPED_TRACE(name);
        char* result = &sentinel;
        EXPECT_EQ(serverSendToVim(name.c_str(), "x", &result), -1);
        EXPECT_EQ(result, &sentinel);
    }
}

// Reading the title of the library's window from a thread other than its
// owner would wait until the owner handles messages; the search skips it.
TEST_F(RemoteClient, SearchFromAnotherThreadNeedsNoPumpingOwner) {
    std::string present = unique_name("present");
    ServerThread server(present, answer_with(REMOTE_RESULT, "r"));
    // The absent name matters most: the search can only give up after passing every window, the
    // message window included.
    for (const std::string& name : {unique_name("absent"), present}) {
        SCOPED_TRACE(name);
        window_handle found = nullptr;
        // This thread owns the message window and handles no messages.
        EXPECT_TRUE(ends_without_pumping(
            [&] { found = find_server_window(name.c_str()); }, 3000));
        // `found` is written by the worker thread; reading it here is in order because
        // ends_without_pumping joins that thread before it returns.
        EXPECT_EQ(found, name == present ? server.window() : nullptr);
    }
}

// No answer could reach the library without its window: nothing is sent.
TEST_F(RemoteClient, NothingIsSentWithoutTheMessageWindow) {
    std::string name = unique_name("windowless");
    ServerThread server(name, answer_with(REMOTE_RESULT, "r"));
    // TearDown calls vimremote_uninit again, so a second call in a row has to be harmless.
    vimremote_uninit();
    char* result = &sentinel;
    EXPECT_EQ(serverSendToVim(name.c_str(), "x", &result), -1);
    EXPECT_EQ(result, &sentinel);
    // The server is up and would have answered, so the -1 cannot come from a name that was not
    // found.
    EXPECT_TRUE(server.received().empty());
}

TEST_F(RemoteClient, TitleMatchesIgnoringLetterCase) {
    std::string name = unique_name("MixedCase");
    ServerThread server(name, answer_with(REMOTE_RESULT, "found"));
    std::string asked = name;
    // Swaps the case of each letter and leaves digits and the dash: MixedCase-5 becomes
    // mIXEDcASE-5. The casts matter because the cctype functions are undefined for negative char
    // values.
    for (char& c : asked)
        c = static_cast<char>(std::isupper(static_cast<unsigned char>(c))
                                  ? std::tolower(static_cast<unsigned char>(c))
                                  : std::toupper(static_cast<unsigned char>(c)));
    OwnedText result;
    EXPECT_EQ(serverSendToVim(asked.c_str(), "x", &result.text), 0);
    ASSERT_NE(result.text, nullptr);
    EXPECT_STREQ(result.text, "found");
}

struct TitledWindows {
    std::string title;
    std::vector<window_handle> found;
};

// Returns true after a match as well, so that the enumeration goes on to the second twin.
static bool collect_titled(window_handle window, void* context) {
    TitledWindows* windows = static_cast<TitledWindows*>(context);
    char title[260] = {};
    window_title(window, title, sizeof title);
    if (windows->title == title) windows->found.push_back(window);
    return true;
}

TEST_F(RemoteClient, FirstOfTwoSameTitledServersWins) {
    std::string name = unique_name("twin");
    ServerThread first(name, answer_with(REMOTE_RESULT, "a"));
    ServerThread second(name, answer_with(REMOTE_RESULT, "b"));
    TitledWindows windows = {name, {}};
    window_enumerate(collect_titled, &windows);
    ASSERT_EQ(windows.found.size(), 2u);
    // The expected winner comes from the enumeration and not from the order of creation, so the
    // test holds however the platform orders its windows.
    ServerThread& expected = windows.found[0] == first.window() ? first : second;
    ServerThread& passed = &expected == &first ? second : first;
    OwnedText result;
    EXPECT_EQ(serverSendToVim(name.c_str(), "x", &result.text), 0);
    EXPECT_EQ(expected.received().size(), 2u);
    EXPECT_TRUE(passed.received().empty());
}

// Each side sends a large text while the other is sending to it.
TEST_F(RemoteClient, LargeTextsCrossIntactBothWays) {
    // 3 << 20 is 3145728 bytes. Declared before the server, whose behaviour holds a reference to
    // it, so that it outlives the server's thread.
    const std::string big(3 << 20, 'q');
    std::string name = unique_name("large");
    ServerThread server(name, [&big](ServerThread& self, window_handle sender,
                                     const CopyData& message) -> std::intptr_t {
        // Sent while the client's own send is still waiting for this handler, so the client must
        // take messages in during a send or both sides would block.
        if (message.kind == REMOTE_REQUEST) self.send(sender, REMOTE_RESULT, big + "!");
        return 1;
    });
    OwnedText result;
    EXPECT_EQ(serverSendToVim(name.c_str(), (big + "?").c_str(), &result.text), 0);
    ASSERT_NE(result.text, nullptr);
    EXPECT_EQ(std::strlen(result.text), big.size() + 1);
    EXPECT_EQ(result.text[big.size()], '!');
    std::vector<Received> got = server.received();
    ASSERT_EQ(got.size(), 2u);
    // The text ends in a mark of its own for each direction, so a lost tail or a mix-up shows.
    // Here 3145728 + 1 + 1 bytes are due, the last being the closing zero.
    EXPECT_EQ(got[1].bytes, big + "?" + std::string(1, '\0'));
}
