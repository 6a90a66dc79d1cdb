// The one interface of every way of reaching a Vim server: Vim's own
// protocols on POSIX (platform/vim_client_api.h) and window messages on
// Windows (vimremote/vimremote.h), which the test builds also run on the
// POSIX window stand-in. The notification gate decides from what a request
// came to.
#pragma once

#include <string>

#include "platform/deadline.h"

// What one request came to.
enum class Delivery {
    answered,      // the server evaluated it and answered: `text` is the result
    error_answer,  // the server answered with an error: `text` is the error
    unanswered,    // handed over; no answer came within the wait
    busy,          // the server takes nothing now; nothing was sent
    unreachable,   // no server of that name, or one that speaks another protocol
};

struct Outcome {
    Delivery delivery = Delivery::unreachable;
    std::string text;
    // Unreachable because the server runs as another user: nothing was sent.
    bool another_user = false;
    // Unreachable because nothing serves the address: a socket file whose
    // server is gone (it was killed, or ended without removing it), or no
    // such pipe.
    bool nobody_listens = false;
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

    // Has the server `server_name` (the whole name) evaluate `expression`,
    // every step of it within `deadline`.
    virtual Outcome remote_expr(const std::string& server_name,
                                const std::string& expression,
                                const Deadline& deadline) = 0;
    // The health check's request of the harmless "1": as remote_expr, but
    // every server waits the protocol's whole wait, however slow it was
    // before, and what the transport learns of slow servers stays as it was.
    virtual Outcome probe(const std::string& server_name, const Deadline& deadline) {
        return remote_expr(server_name, "1", deadline);
    }
    // How a request to `server_name` goes, in words for the user: the
    // protocol and where ("X11 Vim 'GVIM' on display :0", "Vim socket (JSON)
    // at PATH"). It may look the name up within `deadline` and uses what the
    // transport learnt of the server, but sends the server nothing.
    virtual std::string describe(const std::string& server_name,
                                 const Deadline& deadline) = 0;
    // Whether a request left unanswered within the wait has failed: window
    // messages wait for the answer, Vim's own protocols count a delivered
    // request as sent.
    virtual bool unanswered_is_failure() const = 0;
};
