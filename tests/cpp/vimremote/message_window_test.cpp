// The message window: what it answers to each kind of message, what it
// queues, and the operations that collect or send replies.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "remote_test_support.h"
#include "server_thread.h"
#include "refusing_heap.h"
#include "vimremote/remote_kinds.h"

// Sends `size` bytes of `bytes` (null for no data) from `sender` to the
// message window, from a buffer of exactly that size.
static std::intptr_t send_to_library(window_handle sender, std::uintptr_t kind,
                                     const char* bytes, std::uint32_t size) {
    std::unique_ptr<char[]> exact(new char[size + 1]);
    if (bytes != nullptr) std::memcpy(exact.get(), bytes, size);
    // Null bytes become a null data pointer, which is a different message from an empty text with
    // a valid pointer and size 0.
    CopyData message = {kind, size, bytes ? exact.get() : nullptr};
    // The sender is only named here: the call runs on the test's thread, not on the thread that
    // owns the sender's window.
    return window_send_copydata(message_window, sender, message, 5000,
                                WhileSending::serve_own_windows)
        .answer;
}

static std::string queued_reply(window_handle sender, int* code) {
    OwnedText text;
    text.text = serverGetReply(sender, code, 1, 0);
    return text.text ? text.text : "<none>";
}

TEST_F(RemoteClient, KindsAreAnsweredByTheTable) {
    ServerThread peer(unique_name("table"), accept_all());
    struct Case {
        std::uintptr_t kind;
        const char* bytes;
        std::intptr_t answer;
    };
    const Case cases[] = {
        {REMOTE_IGNORED, "x", 1}, {2, "x", 0},  {9, "x", 0},
        {13, "x", 0},             {19, "x", 0}, {21, "x", 0},
        {1000, "x", 0},           {REMOTE_REPLY, nullptr, 1},
        {REMOTE_RESULT, nullptr, 1},
        {REMOTE_ERROR, nullptr, 1},
        {REMOTE_ENCODING, "latin1", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The size counts the terminating zero, so "x" is sent as 2 bytes and "latin1" as 7; a
        // null text is sent with size 0.
        EXPECT_EQ(send_to_library(peer.window(), c.kind, c.bytes,
                                  c.bytes ? static_cast<std::uint32_t>(std::strlen(c.bytes) + 1) : 0),
                  c.answer);
    }
    // The accepted kinds leave nothing queued either, plain or result. The code starts at 5 to
    // show that a call finding no reply does not write it.
    int code = 5;
    EXPECT_EQ(queued_reply(peer.window(), nullptr), "<none>");
    EXPECT_EQ(queued_reply(peer.window(), &code), "<none>");
    EXPECT_EQ(code, 5);
}

TEST_F(RemoteClient, RepliesAreQueuedByKind) {
    ServerThread peer(unique_name("kinds"), accept_all());
    // Declared after the peer, so the request is closed while the peer still exists.
    OpenRequest open(peer.window());
    window_handle from = peer.window();
    EXPECT_EQ(send_to_library(from, REMOTE_REPLY, "plain", 6), 1);
    EXPECT_EQ(send_to_library(from, REMOTE_RESULT, "value", 6), 1);
    EXPECT_EQ(send_to_library(from, REMOTE_ERROR, "failure", 8), 1);
    int code = 9;
    // The plain reply came first but is passed over, because a non-null code selects results and
    // errors only. Those two share one order of arrival, and the code tells them apart: 0 for a
    // result, -1 for an error.
    EXPECT_EQ(queued_reply(from, &code), "value");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(queued_reply(from, &code), "failure");
    EXPECT_EQ(code, -1);
    EXPECT_EQ(queued_reply(from, nullptr), "plain");
}

// A text is read by its byte count: a missing terminating zero is supplied,
// and nothing past the count is read.
TEST_F(RemoteClient, TextsAreReadWithinTheirByteCount) {
    ServerThread peer(unique_name("unterminated"), accept_all());
    OpenRequest open(peer.window());
    struct Case {
        const char* bytes;
        std::uint32_t size;
        const char* expected;
    };
    // The first text is cut to its 3 counted bytes, and the second ends at its own zero although 4
    // bytes came. The third is 24 characters with no zero counted. The last has a pointer but no
    // bytes, and still queues an empty error.
    const Case cases[] = {{"abcdef", 3, "abc"},
                          {"xy\0z", 4, "xy"},
                          {"E449: Invalid expression", 24, "E449: Invalid expression"},
                          {"", 0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(send_to_library(peer.window(), REMOTE_ERROR, c.bytes, c.size), 1);
        int code = 0;
        EXPECT_EQ(queued_reply(peer.window(), &code), c.expected);
        EXPECT_EQ(code, -1);
    }
}

TEST_F(RemoteClient, ReplyIsDroppedWhenTheHeapRefuses) {
    ServerThread peer(unique_name("no-heap"), accept_all());
    OpenRequest open(peer.window());
    // The switch is shared by the whole process, so it is on for this one send and off again
    // before anything is checked.
    heap_set_refusing(true);
    std::intptr_t answer = send_to_library(peer.window(), REMOTE_RESULT, "lost", 5);
    heap_set_refusing(false);
    // The sender still gets 1, so the answer does not tell it that the text was lost.
    EXPECT_EQ(answer, 1);
    int code = 3;
    EXPECT_EQ(queued_reply(peer.window(), &code), "<none>");
    EXPECT_EQ(send_to_library(peer.window(), REMOTE_RESULT, "kept", 5), 1);
    EXPECT_EQ(queued_reply(peer.window(), &code), "kept");
}

// A request to the library is refused with an empty error, announced first.
TEST_F(RemoteClient, RequestsAreRefusedWithAnEmptyError) {
    ServerThread peer(unique_name("requester"), accept_all());
    std::intptr_t answer = -5;
    // The request has to come from the peer's thread, while this thread pumps messages so that its
    // message window can handle it. The answer is read only once the job is done, since the job
    // writes it through a reference.
    peer.post([&answer](ServerThread& s) {
        answer = s.send(message_window, REMOTE_REQUEST, "system('rm')");
    });
    ASSERT_TRUE(pump_until([&] { return peer.jobs_done(); }));
    EXPECT_EQ(answer, 1);  // the peer's answer to the error
    std::vector<Received> got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, REMOTE_ENCODING);
    // Five characters and the terminating zero; the empty error below is the zero alone, hence
    // size 1.
    EXPECT_EQ(got[0].size, 6u);
    EXPECT_EQ(got[0].bytes, std::string("utf-8", 6));
    EXPECT_EQ(got[1].kind, REMOTE_ERROR);
    EXPECT_EQ(got[1].size, 1u);
    EXPECT_EQ(got[1].bytes, std::string(1, '\0'));
    for (const Received& r : got) EXPECT_EQ(r.sender, message_window);
}

TEST_F(RemoteClient, GetReplyKeepsOrRemovesThePlainReply) {
    ServerThread peer(unique_name("plain"), accept_all());
    OpenRequest open(peer.window());
    window_handle from = peer.window();
    EXPECT_EQ(send_to_library(from, REMOTE_REPLY, "kept", 5), 1);
    int code = 4;
    EXPECT_EQ(serverGetReply(from, &code, 0, 0), nullptr);  // results only
    EXPECT_EQ(code, 4);
    // Without removal the caller gets the queue's own pointer, which it must not free. Removal
    // hands over that same pointer, and from then on the caller frees it.
    char* first = serverGetReply(from, nullptr, 0, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "kept");
    EXPECT_EQ(serverGetReply(from, nullptr, 0, 0), first);  // still queued
    OwnedText taken;
    taken.text = serverGetReply(from, nullptr, 1, 0);
    EXPECT_EQ(taken.text, first);
    EXPECT_EQ(serverGetReply(from, nullptr, 1, 0), nullptr);
}

TEST_F(RemoteClient, GetReplyWaitsForTheServer) {
    ServerThread peer(unique_name("slow"), accept_all());
    OpenRequest open(peer.window());
    peer.post([](ServerThread& s) { s.send(message_window, REMOTE_REPLY, "came"); });
    OwnedText reply;
    // The reply arrives at a window of this thread, so the wait itself must handle messages or the
    // peer's send could not complete.
    reply.text = serverGetReply(peer.window(), nullptr, 1, 1);
    ASSERT_NE(reply.text, nullptr);
    EXPECT_STREQ(reply.text, "came");
    peer.post([](ServerThread& s) { s.destroy_window(); });
    int code = 6;
    // Nothing is queued and the window goes away, which ends the wait with null and leaves the
    // code as it was.
    EXPECT_EQ(serverGetReply(peer.window(), &code, 1, 1), nullptr);
    EXPECT_EQ(code, 6);
}

// Writes the handle as lowercase hex without a prefix, so a handle of 0x1a2b gives "1a2b".
static std::string handle_text(window_handle window) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

// Handles are read pointer-wide (on 64-bit POSIX the stand-in's handles do
// not fit in 32 bits).
TEST_F(RemoteClient, SendReplyReachesTheWindowNamedInHex) {
    ServerThread peer(unique_name("reply-to"), accept_all());
    EXPECT_EQ(serverSendReply(handle_text(peer.window()).c_str(), "hello"), 0);
    std::vector<Received> got = peer.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, REMOTE_ENCODING);
    EXPECT_EQ(got[1].kind, REMOTE_REPLY);
    EXPECT_EQ(got[1].bytes, std::string("hello", 6));
    EXPECT_EQ(got[1].sender, message_window);
}

TEST_F(RemoteClient, SendReplyFailsWithoutAnAcceptingWindow) {
    // The announcement is accepted and only the reply refused, so the -1 comes from the answer to
    // the reply itself.
    ServerThread refusing(unique_name("refuses"), [](ServerThread&, window_handle,
                                                     const CopyData& m) -> std::intptr_t {
        return m.kind == REMOTE_REPLY ? 0 : 1;
    });
    EXPECT_EQ(serverSendReply(handle_text(refusing.window()).c_str(), "r"), -1);
    EXPECT_EQ(refusing.received().size(), 2u);  // delivered, then refused

    ServerThread gone(unique_name("gone"), accept_all());
    window_handle gone_window = gone.window();
    gone.post([](ServerThread& s) { s.destroy_window(); });
    ASSERT_TRUE(pump_until([&] { return gone.jobs_done(); }));
    // Zero, texts that hold no hex number, and a well-formed handle whose window has been
    // destroyed all fail alike.
    for (const std::string& target : {std::string("0"), std::string(""),
                                      std::string("zz"), std::string("-"),
                                      handle_text(gone_window)}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(serverSendReply(target.c_str(), "r"), -1);
    }
    EXPECT_TRUE(gone.received().empty());
}

// Text that is not ASCII is announced in p_enc's encoding; ASCII text is
// UTF-8 whatever p_enc holds.
TEST_F(RemoteClient, AnnouncementCarriesTheTextsEncoding) {
    ServerThread peer(unique_name("encoding"), accept_all());
    char saved[sizeof p_enc];
    std::memcpy(saved, p_enc, sizeof p_enc);
    struct Case {
        const char* value;  // 8 bytes, not always terminated
        const char* text;
        std::string announced;
    };
    const Case cases[] = {{"latin1\0\0", "caf\xE9", std::string("latin1", 7)},
                          {"ABCDEFGH", "\xC3\xA9", std::string("ABCDEFGH", 9)},
                          {"cp1252\0\0", "UpdateOB('both')", std::string("utf-8", 6)}};
    for (const Case& c : cases) {
        // Copied in directly so that a value filling all 8 bytes, with no zero, can be tried; it
        // is announced as 9 bytes with a zero added.
        std::memcpy(p_enc, c.value, sizeof p_enc);
        EXPECT_EQ(serverSendReply(handle_text(peer.window()).c_str(), c.text), 0);
    }
    // Restored before the first ASSERT, which would leave the test early and keep the changed
    // encoding for later tests.
    std::memcpy(p_enc, saved, sizeof p_enc);
    std::vector<Received> got = peer.received();
    ASSERT_EQ(got.size(), 6u);
    // Each reply is two messages, announcement first, so the announcements are at 0, 2 and 4.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(got[2 * i].bytes, cases[i].announced) << cases[i].text;
}

TEST_F(RemoteClient, SetEncodingTakesOnlyNamesThatFit) {
    char saved[sizeof p_enc];
    std::memcpy(saved, p_enc, sizeof p_enc);
    EXPECT_TRUE(vimremote_set_encoding("cp65000"));
    // Seven characters and the zero fill p_enc exactly. The ten of "iso-8859-5" do not fit, and
    // the refusal leaves the earlier name in place.
    EXPECT_EQ(std::string(p_enc, sizeof p_enc), std::string("cp65000", 8));
    EXPECT_FALSE(vimremote_set_encoding("iso-8859-5"));
    EXPECT_STREQ(p_enc, "cp65000");
    EXPECT_TRUE(vimremote_set_encoding("utf-8"));
    // The shorter name is padded with zeros, so no tail of "cp65000" remains.
    EXPECT_EQ(std::string(p_enc, sizeof p_enc), std::string("utf-8\0\0\0", 8));
    std::memcpy(p_enc, saved, sizeof p_enc);
}

TEST_F(RemoteClient, SecondInitReplacesTheWindowAndUninitDestroysOnlyIt) {
    window_handle first = message_window;
    EXPECT_EQ(vimremote_init(), 0);
    window_handle second = message_window;
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(vimremote_uninit(), 0);
    EXPECT_EQ(message_window, nullptr);
    EXPECT_FALSE(window_is_window(second));
    EXPECT_TRUE(window_is_window(first));
    // The library no longer tracks the first window after the second init, so the test destroys it
    // itself.
    window_destroy(first);
    // With no message window left, uninit still succeeds.
    EXPECT_EQ(vimremote_uninit(), 0);
    // This also leaves a window in place for TearDown to destroy.
    EXPECT_EQ(serverInitMessaging(), message_window);
    EXPECT_NE(message_window, nullptr);
}
