// The Neovim client against Neovims played on Unix sockets: what each kind
// of server comes to, and that every call returns within its limit (plus a
// margin for a loaded machine) whatever the server sends or withholds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "neovim/neovim_transport.h"
#include "neovim/rpc_client.h"
#include "played_neovim.h"

namespace {

using std::chrono::milliseconds;

const int limits_ms[] = {0, 50, 100};
constexpr int margin_ms = 50;

struct Timed {
    Outcome outcome;
    long long ms;
};

Timed evaluate(neovim::RpcClient& client, const std::string& address,
               const std::string& expression, int limit_ms) {
    auto start = std::chrono::steady_clock::now();
    Outcome outcome = client.evaluate(address, expression, Deadline(limit_ms, start));
    auto spent = std::chrono::steady_clock::now() - start;
    return {outcome, std::chrono::duration_cast<milliseconds>(spent).count()};
}

std::string bytes_of(std::initializer_list<int> list) {
    std::string out;
    for (int byte : list) out += static_cast<char>(byte);
    return out;
}

// Answers every request with its msgid and expression.
void echo(Peer& peer) {
    std::uint32_t msgid = 0;
    std::string expression;
    while (peer.request(msgid, expression))
        if (!peer.send(response(msgid, std::to_string(msgid) + ": " + expression))) return;
}

// Sends `bytes` once a request has come, then stays until the test ends.
PlayedNeovim::Play answering(std::function<std::string(std::uint32_t)> bytes) {
    return [bytes](Peer& peer) {
        std::uint32_t msgid = 0;
        std::string expression;
        if (peer.request(msgid, expression) && peer.send(bytes(msgid))) peer.linger();
    };
}

struct Case {
    const char* name;
    PlayedNeovim::Play play;
    Delivery delivery;
    std::string text;
};

std::vector<Case> cases() {
    const std::string e117 = "Vim:E117: Unknown function: UpdateOB";
    return {
        {"answers", echo, Delivery::answered, "1: UpdateOB('both')"},
        {"error answer", answering([=](std::uint32_t id) { return error_response(id, e117); }),
         Delivery::error_answer, e117},
        {"error events before the answer", answering([=](std::uint32_t id) {
             std::string flood;
             for (int i = 0; i < 3000; ++i) flood += error_event(e117);
             return flood + response(id, "0");
         }),
         Delivery::answered, "0"},
        {"answer in pieces", [](Peer& peer) {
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
             std::string out = bytes_of({0x94, 0x01}) + std::string(1, static_cast<char>(id));
             return out + bytes_of({0xC0, 0x94, 0xD0, 0xF9, 0xC3, 0x91, 0xCB, 0x3F, 0xF8, 0, 0,
                                    0, 0, 0, 0, 0x81, 0xA1, 'k', 0xC0});
         }),
         Delivery::answered, "-7\nv:true\n1.5\n"},
        {"answers nothing", [](Peer& peer) { peer.linger(); },
         Delivery::unanswered, ""},
        {"endless error events", [=](Peer& peer) {
             std::string events;
             for (int i = 0; i < 100; ++i) events += error_event(e117);
             while (peer.send(events)) {}
         },
         Delivery::unanswered, ""},
        {"endless message", [](Peer& peer) {
             std::string nils(65536, '\xC0');
             if (!peer.send(bytes_of({0x94, 0x01, 0x01, 0xC0, 0xDC, 0xFF, 0xFF}))) return;
             while (peer.send(bytes_of({0xDC, 0xFF, 0xFF}) + nils)) {}
         },
         Delivery::unreachable, ""},
        {"huge claimed length", answering([](std::uint32_t id) {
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
            PlayedNeovim server(c.play);
            neovim::RpcClient client;
            Timed call = evaluate(client, server.path, "UpdateOB('both')", limit);
            EXPECT_LE(call.ms, limit + margin_ms);
            if (limit == 0 && call.outcome.delivery == Delivery::unanswered) continue;
            EXPECT_EQ(call.outcome.delivery, c.delivery);
            EXPECT_EQ(call.outcome.text, c.text);
        }
    }
}

TEST(NeovimClient, OneConnectionIsKeptAndGarbageClosesIt) {
    PlayedNeovim server(echo);
    neovim::RpcClient client;
    EXPECT_EQ(evaluate(client, server.path, "RFillLibList()", 100).outcome.text,
              "1: RFillLibList()");
    EXPECT_EQ(evaluate(client, server.path, "UpdateOB('GlobalEnv')", 100).outcome.text,
              "2: UpdateOB('GlobalEnv')");
    EXPECT_EQ(server.connections(), 1);
    client.close_all();
    EXPECT_EQ(evaluate(client, server.path, "1", 100).outcome.text, "1: 1");
    EXPECT_EQ(server.connections(), 2);

    PlayedNeovim garbling(answering([](std::uint32_t) { return bytes_of({0xC1}); }));
    EXPECT_EQ(evaluate(client, garbling.path, "1", 100).outcome.delivery, Delivery::unreachable);
    EXPECT_EQ(evaluate(client, garbling.path, "1", 100).outcome.delivery, Delivery::unreachable);
    EXPECT_EQ(garbling.connections(), 2);
}

// An answer that comes after its wait is read with the next call's and
// matched to nothing.
TEST(NeovimClient, LateAnswerIsDropped) {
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

// A Neovim that reads nothing (stopped, or in a long loop) fills the
// connection: a request that does not go whole is busy, and one cut short
// closes the connection.
TEST(NeovimClient, ServerThatStopsReadingIsBusy) {
    PlayedNeovim server([](Peer& peer) {
        while (!peer.stopping()) std::this_thread::sleep_for(milliseconds(5));
    });
    neovim::RpcClient client;
    const std::string expression(40000, 'x');
    bool busy = false;
    for (int call = 0; call < 100 && !busy; ++call) {
        Timed sent = evaluate(client, server.path, expression, 0);
        EXPECT_LE(sent.ms, margin_ms);
        busy = sent.outcome.delivery == Delivery::busy;
        if (!busy) {
            EXPECT_EQ(sent.outcome.delivery, Delivery::unanswered);
        }
    }
    EXPECT_TRUE(busy);
}

// A killed Neovim: the kept connection ends, and its socket refuses.
TEST(NeovimClient, KilledServerIsUnreachable) {
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        PlayedNeovim server(echo);
        if (write(pipe_ends[1], server.path.c_str(), server.path.size()) < 0) _exit(1);
        for (;;) pause();
    }
    char path[512] = {};
    ASSERT_GT(read(pipe_ends[0], path, sizeof path - 1), 0);
    neovim::RpcClient client;
    EXPECT_EQ(evaluate(client, path, "1", 100).outcome.delivery, Delivery::answered);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    for (int limit : limits_ms) {
        Timed call = evaluate(client, path, "1", limit);
        EXPECT_EQ(call.outcome.delivery, Delivery::unreachable);
        EXPECT_LE(call.ms, limit + margin_ms);
    }
    unlink(path);
    *strrchr(path, '/') = 0;
    rmdir(path);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(NeovimClient, NoServerAtTheAddressIsUnreachable) {
    PlayedNeovim leftover(echo, false);
    neovim::RpcClient client;
    const std::string addresses[] = {leftover.path, leftover.path + ".none", "/",
                                     std::string(200, 'a')};
    for (const std::string& address : addresses) {
        Timed call = evaluate(client, address, "1", 50);
        EXPECT_EQ(call.outcome.delivery, Delivery::unreachable) << address;
        EXPECT_FALSE(call.outcome.another_user);
        EXPECT_LE(call.ms, 50 + margin_ms);
    }
}

// As root, a Neovim of another user (a child that took the overflow uid)
// gets nothing.
TEST(NeovimClient, AnotherUsersServerGetsNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take another user's id";
    PlayedNeovim placeholder(echo, false);
    const std::string path = placeholder.path + ".other";
    ASSERT_EQ(chmod(path.substr(0, path.rfind('/')).c_str(), 0777), 0);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0)
            _exit(1);
        if (write(pipe_ends[1], "1", 1) != 1) _exit(1);
        for (;;) pause();
    }
    char ready = 0;
    ASSERT_EQ(read(pipe_ends[0], &ready, 1), 1);
    neovim::RpcClient client;
    Outcome call = evaluate(client, path, "1", 100).outcome;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    unlink(path.c_str());
    EXPECT_EQ(call.delivery, Delivery::unreachable);
    EXPECT_TRUE(call.another_user);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST(NeovimTransport, BusyIsNoFailureAndStopClosesEveryConnection) {
    Transport& transport = neovim_transport();
    EXPECT_FALSE(transport.unanswered_is_failure());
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
