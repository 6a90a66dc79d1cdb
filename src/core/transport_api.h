// The one interface of every way of reaching a Vim server: Vim's own
// protocols on POSIX (vimclient/vim_client_api.h), Neovim's msgpack-RPC
// (neovim/neovim_transport.h) and window messages on Windows
// (vimremote/vimremote.h), which the test builds also run on the POSIX
// window stand-in. The notification gate decides from what a request came
// to.
//
// A request is sent and not awaited where the protocol allows it (Vim's
// socket and X11 protocols, Neovim): the send returns once the request is
// handed over, and its answer is read later from what the send left
// pending. Window messages answer within the send.
#pragma once

#include <memory>
#include <string>

#include "platform/deadline.h"

// What one request came to: the whole verdict, also what counts as failure.
enum class Delivery {
    answered,      // the server evaluated it and answered: `text` is the result
    error_answer,  // the server answered with an error: `text` is the error
    unanswered,    // handed over; its answer has not come (yet): delivered
    timed_out,     // a protocol that answers within the send: no answer within
                   // the wait, which fails it
    busy,          // the server takes nothing now; nothing was delivered
    unreachable,   // no server of that name, or one that speaks another protocol
    another_user,  // unreachable: the server runs as another user; nothing was sent
    nobody_listens,  // unreachable: nothing serves the address (a socket file
                     // whose server is gone, killed or ended without removing
                     // it, or no such pipe)
    neovim,        // nothing sent: the address is a Neovim's, whose own
                   // transport reaches it; `text` is the address
};

// Whether nothing could reach the server (of whatever cause).
inline bool unreachable(Delivery delivery) {
    return delivery == Delivery::unreachable || delivery == Delivery::another_user ||
           delivery == Delivery::nobody_listens;
}

struct Outcome {
    Delivery delivery = Delivery::unreachable;
    std::string text;
};

// A request handed over whose answer has not been read. Destroying it drops
// the answer, also one that comes later.
class PendingAnswer {
public:
    virtual ~PendingAnswer() = default;
    // What came, read without waiting: unanswered while the answer has not
    // come; answered or error_answer once it has (answered with an empty
    // text when the server can no longer answer, as when it closed the
    // connection); unreachable when the server failed before it answered;
    // busy when the request proved not to have reached the server (it is
    // to be sent again).
    virtual Outcome poll() = 0;
    // Waits at most `wait_ms` for something that poll() may read.
    virtual void wait(int wait_ms) = 0;
};

class Transport {
public:
    virtual ~Transport() = default;

    // At Start: sets up what the transport needs. `encoding` is Vim's name of
    // R's native encoding (empty when unknown), for a protocol that announces
    // the encoding of texts that are not ASCII. Returns the console line that
    // tells why Vim will not be notified, or an empty text.
    virtual std::string start(const std::string& encoding) = 0;
    // At Stop: releases what start made and forgets what was learnt about
    // servers.
    virtual void stop() = 0;

    // Hands `expression` to the server `server_name` (the whole name) to
    // evaluate, every step of reaching it within `deadline` (the user's wait
    // cut to reach_wait_ms()), and returns
    // without waiting for the answer: unanswered with `pending` set when the
    // request was delivered (written whole: its answer is read from
    // `pending`); answered or error_answer where the protocol answers
    // within the send, or timed_out; busy, unreachable (of any cause) or
    // neovim when nothing was delivered.
    virtual Outcome send(const std::string& server_name, const std::string& expression,
                         const Deadline& deadline,
                         std::unique_ptr<PendingAnswer>& pending) = 0;
    // Sends and waits for the answer until the deadline's wait for an
    // answer ends; unanswered when none came by then.
    Outcome remote_expr(const std::string& server_name, const std::string& expression,
                        const Deadline& deadline) {
        std::unique_ptr<PendingAnswer> pending;
        return awaited(send(server_name, expression, deadline.within(reach_wait_ms()), pending),
                       pending, deadline);
    }
    // The health check's request of the harmless "1", waited for as
    // remote_expr waits: every server is given the whole time to be reached,
    // however slow it was before, and what the transport learnt of slow
    // servers stays as it was.
    Outcome probe(const std::string& server_name, const Deadline& deadline) {
        std::unique_ptr<PendingAnswer> pending;
        return awaited(probe_send(server_name, deadline.within(reach_wait_ms()), pending),
                       pending, deadline);
    }
    // How a request to `server_name` goes, in words for the user: the
    // protocol and where ("X11 Vim 'GVIM' on display :0", "Vim socket (JSON)
    // at PATH"). It may look the name up within `deadline` and uses what the
    // transport learnt of the server, but sends the server nothing.
    virtual std::string describe(const std::string& server_name,
                                 const Deadline& deadline) = 0;
    // How long reaching a server may take at most in the protocol (the one-
    // time steps of a send: looking the name up, connecting, probing); the
    // notifier cuts the user's wait to it for the send. Window messages
    // answer within the send and take the whole wait.
    virtual int reach_wait_ms() const = 0;

    // The send of probe(): send() itself, where a transport learns nothing
    // of slow servers.
    virtual Outcome probe_send(const std::string& server_name, const Deadline& deadline,
                               std::unique_ptr<PendingAnswer>& pending) {
        return send(server_name, "1", deadline, pending);
    }

private:
    // What a request sent came to once its answer came, or the deadline's
    // wait for it ended.
    static Outcome awaited(Outcome outcome, std::unique_ptr<PendingAnswer>& pending,
                           const Deadline& deadline) {
        while (pending != nullptr) {
            Outcome got = pending->poll();
            if (got.delivery != Delivery::unanswered) return got;
            if (deadline.answer_passed()) break;
            pending->wait(deadline.answer_left_ms());
        }
        return outcome;
    }
};
