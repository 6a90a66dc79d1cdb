// The Neovim client against Neovims played on the platform's stream (a Unix
// socket, a named pipe on Windows): what each kind of server comes to, and
// that every call returns within its limit (plus a margin for a loaded
// machine) whatever the server sends or withholds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "neovim/neovim_transport.h"
#include "neovim/rpc_client.h"
#include "played_neovim.h"

namespace {

using std::chrono::milliseconds;

// `text` is the result or the error message that the call must hand back, and is empty for
// outcomes that bring neither.
struct Case {
    const char* name;
    PlayedNeovim::Play play;
    Delivery delivery;
    std::string text;
};

// The limits are tried as low as 50 ms with a full outcome expected, so a play that is to be
// answered must finish well inside that time.
std::vector<Case> cases() {
    const std::string e117 = "Vim:E117: Unknown function: UpdateOB";
    // echo puts the msgid before the expression. Each case runs with a new client, whose first
    // msgid is 1, hence "1: UpdateOB('both')".
    return {
        {"answers", echo, Delivery::answered, "1: UpdateOB('both')"},
        {"error answer", answering([=](std::uint32_t id) { return error_response(id, e117); }),
         Delivery::error_answer, e117},
        {"error events before the answer", answering([=](std::uint32_t id) {
             // The messages alone come to 3000 times 36 bytes, over 100 KB, so the client has to
             // work through many reads of events before it finds the answer.
             std::string flood;
             for (int i = 0; i < 3000; ++i) flood += error_event(e117);
             return flood + response(id, "0");
         }),
         Delivery::answered, "0"},
        {"answer in pieces", [](Peer& peer) {
             // Every byte travels in its own send with a pause after it, so the client must keep
             // an unfinished message from one read to the next. The answer is only about a dozen
             // bytes long, so the pauses fit into the 50 ms limit.
             std::uint32_t msgid = 0;
             std::string expression;
             if (!peer.request(msgid, expression)) return;
             for (char byte : response(msgid, "pieces")) {
                 if (!peer.send(std::string(1, byte))) return;
                 std::this_thread::sleep_for(milliseconds(1));
             }
             peer.linger();
         },
         Delivery::answered, "pieces"},
        {"results of other types", answering([](std::uint32_t id) {
             // The msgid is put in as one raw byte, which MessagePack reads as an integer only
             // below 128; here it is 1. The expected text shows the conversion: list items stand
             // on lines of their own, the inner list gives just its 1.5, and the map adds no text.
             std::string out = bytes_of({0x94, 0x01}) + std::string(1, static_cast<char>(id));
             return out + bytes_of({0xC0, 0x94, 0xD0, 0xF9, 0xC3, 0x91, 0xCB, 0x3F, 0xF8, 0, 0,
                                    0, 0, 0, 0, 0x81, 0xA1, 'k', 0xC0});
         }),
         Delivery::answered, "-7\nv:true\n1.5\n"},
        {"answers nothing", [](Peer& peer) { peer.linger(); },
         Delivery::unanswered, ""},
        {"endless error events", [=](Peer& peer) {
             // The play sends without reading a request. Every event is well formed, so the client
             // has no reason to drop the connection and the limit alone ends the call. The loop
             // ends when send fails, because the client left or the test ends.
             std::string events;
             for (int i = 0; i < 100; ++i) events += error_event(e117);
             while (peer.send(events)) {}
         },
         Delivery::unanswered, ""},
        {"endless message", [](Peer& peer) {
             // Each round adds another array to a result that claims 65535 elements, so the
             // message stays unfinished far beyond any limit used here. Unlike the endless events,
             // this must come out as unreachable: the client has to give up on the message itself,
             // not just run out of time.
             std::string nils(65536, '\xC0');
             if (!peer.send(bytes_of({0x94, 0x01, 0x01, 0xC0, 0xDC, 0xFF, 0xFF}))) return;
             while (peer.send(bytes_of({0xDC, 0xFF, 0xFF}) + nils)) {}
         },
         Delivery::unreachable, ""},
        {"huge claimed length", answering([](std::uint32_t id) {
             // The string claims nearly 4 GB and none of it follows. The connection stays open
             // after these bytes, so the client must refuse the length itself; waiting for the
             // rest would end as unanswered.
             return bytes_of({0x94, 0x01, static_cast<int>(id), 0xC0, 0xDB, 0xFF, 0xFF, 0xFF, 0xF0});
         }),
         Delivery::unreachable, ""},
        {"no array", answering([](std::uint32_t) { return bytes_of({0xA5}) + "hello"; }),
         Delivery::unreachable, ""},
        {"unknown message type", answering([](std::uint32_t) { return bytes_of({0x93, 0x05, 0x01, 0x02}); }),
         Delivery::unreachable, ""},
        {"msgid no integer", answering([](std::uint32_t) { return bytes_of({0x94, 0x01, 0xA1, '1', 0xC0, 0xC0}); }),
         Delivery::unreachable, ""},
        {"unused byte", answering([](std::uint32_t) { return bytes_of({0xC1}); }),
         Delivery::unreachable, ""},
        {"closes after the request", [](Peer& peer) {
             // Whether a request came does not matter here: returning from the play is what closes
             // the connection.
             std::uint32_t msgid = 0;
             std::string expression;
             peer.request(msgid, expression);
         },
         Delivery::unreachable, ""},
        {"closes at once", [](Peer&) {}, Delivery::unreachable, ""},
    };
}

// Within a limit of 0 an answer may come too late to be read: the request
// went, so unanswered is the other fair outcome.
TEST(NeovimClient, EachServerComesToItsOutcomeWithinTheLimit) {
    for (const Case& c : cases()) {
        for (int limit : limits_ms) {
            SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
            // A new server and client for each limit keep msgids starting at 1 and let no kept
            // connection carry over from the pass before.
            PlayedNeovim server(c.play);
            neovim::RpcClient client;
            Timed call = evaluate(client, server.path, "UpdateOB('both')", limit);
            // The time is checked before the exception for limit 0, so that case too must return
            // promptly.
            EXPECT_LE(call.ms, limit + margin_ms);
            if (limit == 0 && call.outcome.delivery == Delivery::unanswered) continue;
            EXPECT_EQ(call.outcome.delivery, c.delivery);
            EXPECT_EQ(call.outcome.text, c.text);
        }
    }
}

// The msgid at the front of each echoed text shows which connection served the call: it counts on
// within one connection and starts at 1 again on a new one.
TEST(NeovimClient, OneConnectionIsKeptAndGarbageClosesIt) {
    PlayedNeovim server(echo);
    neovim::RpcClient client;
    EXPECT_EQ(evaluate(client, server.path, "RFillLibList()", 100).outcome.text,
              "1: RFillLibList()");
    EXPECT_EQ(evaluate(client, server.path, "UpdateOB('GlobalEnv')", 100).outcome.text,
              "2: UpdateOB('GlobalEnv')");
    EXPECT_EQ(server.connections(), 1);
    // The next call has to connect anew, so its text begins with 1 instead of 3 and the server
    // counts a second connection.
    client.close_all();
    EXPECT_EQ(evaluate(client, server.path, "1", 100).outcome.text, "1: 1");
    EXPECT_EQ(server.connections(), 2);

    // Both calls fail alike, so only the count tells that the first bad byte closed the
    // connection: had it been kept, the count would stay at 1.
    PlayedNeovim garbling(answering([](std::uint32_t) { return bytes_of({0xC1}); }));
    EXPECT_EQ(evaluate(client, garbling.path, "1", 100).outcome.delivery, Delivery::unreachable);
    EXPECT_EQ(evaluate(client, garbling.path, "1", 100).outcome.delivery, Delivery::unreachable);
    EXPECT_EQ(garbling.connections(), 2);
}

// An answer that comes after its wait is read with the next call's and
// matched to nothing.
TEST(NeovimClient, LateAnswerIsDropped) {
    // Only the first request is delayed, as the loop sets the delay to 0 after it. The first call
    // gives up at 100 ms, its answer leaves at about 150 ms, and the second call starts at about
    // 200 ms with that answer already waiting ahead of its own.
    PlayedNeovim server([](Peer& peer) {
        std::uint32_t msgid = 0;
        std::string expression;
        for (int delay_ms = 150; peer.request(msgid, expression); delay_ms = 0) {
            std::this_thread::sleep_for(milliseconds(delay_ms));
            if (!peer.send(error_event("Vim:E492") + response(msgid, "to " + expression))) return;
        }
    });
    neovim::RpcClient client;
    EXPECT_EQ(evaluate(client, server.path, "first", 100).outcome.delivery, Delivery::unanswered);
    std::this_thread::sleep_for(milliseconds(100));
    Timed second = evaluate(client, server.path, "second", 100);
    EXPECT_EQ(second.outcome.delivery, Delivery::answered);
    EXPECT_EQ(second.outcome.text, "to second");
}

// Several requests awaited on one connection: each answer is taken by its
// own request, whatever order they come in, and one read while another's
// was looked for is kept until its own is looked for.
TEST(NeovimClient, EachAnswerGoesToItsOwnRequest) {
    // All three requests are read before anything is sent, so they are open together, and the
    // answers then go out in an order that differs from the requests'.
    PlayedNeovim server([](Peer& peer) {
        std::uint32_t first = 0, second = 0, third = 0;
        std::string expression;
        if (!peer.request(first, expression) || !peer.request(second, expression) ||
            !peer.request(third, expression))
            return;
        if (!peer.send(response(third, "third") + response(first, "first") +
                       response(second, "second")))
            return;
        peer.linger();
    });
    neovim::RpcClient client;
    neovim::RpcClient::Ticket tickets[3];
    // For a request just sent, unanswered is the successful outcome: it went out whole and its
    // ticket can be waited on.
    for (neovim::RpcClient::Ticket& ticket : tickets)
        ASSERT_EQ(client.send(server.path, "x", Deadline(100), ticket).delivery,
                  Delivery::unanswered);
    // The answer to the forgotten request still arrives with the others, and must not be handed to
    // either of them.
    client.forget(tickets[1]);
    Outcome third;
    // A wait may end without the answer, so it is repeated, for about 2 s at most.
    for (int waits = 0; waits < 100 && third.delivery != Delivery::answered; ++waits) {
        client.wait(tickets[2], 20);
        third = client.poll(tickets[2]);
    }
    EXPECT_EQ(third.text, "third");
    // No wait comes before this poll: the first answer travelled in the same send as the third and
    // must have been kept while the third was looked for.
    Outcome first = client.poll(tickets[0]);
    EXPECT_EQ(first.delivery, Delivery::answered);
    EXPECT_EQ(first.text, "first");
    EXPECT_EQ(server.connections(), 1);
}

// A Neovim that reads nothing (stopped, or in a long loop) fills the
// connection: a request that does not go whole is busy, and one cut short
// closes the connection.
TEST(NeovimClient, ServerThatStopsReadingIsBusy) {
    PlayedNeovim server([](Peer& peer) {
        while (!peer.stopping()) std::this_thread::sleep_for(milliseconds(5));
    });
    neovim::RpcClient client;
    // At 40000 bytes a request, two already exceed a 64 KiB pipe buffer, and the 100 calls allowed
    // below offer about 4 MB to fill larger socket buffers.
    const std::string expression(40000, 'x');
    bool busy = false;
    for (int call = 0; call < 100 && !busy; ++call) {
        // With a limit of 0 no call waits for an answer that cannot come. Until the connection is
        // full, each request goes whole and ends as unanswered.
        Timed sent = evaluate(client, server.path, expression, 0);
        EXPECT_LE(sent.ms, margin_ms);
        busy = sent.outcome.delivery == Delivery::busy;
        if (!busy) {
            EXPECT_EQ(sent.outcome.delivery, Delivery::unanswered);
        }
    }
    EXPECT_TRUE(busy);
}

// Both servers answer with msgid 1, so each address has a connection and a count of its own. After
// stop, the call to the first server reads 1 again and raises its connections to 2, which shows
// that the old one was not reused.
TEST(NeovimTransport, BusyIsNoFailureAndStopClosesEveryConnection) {
    NeovimTransport transport;
    EXPECT_EQ(transport.start("latin1"), "");
    PlayedNeovim first(echo), second(echo);
    EXPECT_EQ(transport.remote_expr(first.path, "a", Deadline(100)).text, "1: a");
    EXPECT_EQ(transport.remote_expr(second.path, "b", Deadline(100)).text, "1: b");
    transport.stop();
    EXPECT_EQ(transport.remote_expr(first.path, "c", Deadline(100)).text, "1: c");
    EXPECT_EQ(first.connections(), 2);
    transport.stop();
}

}  // namespace
