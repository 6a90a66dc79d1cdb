// Notifications over window messages: the transport of Windows, and of the
// POSIX test builds on the window stand-in.
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/window_api.h"
#include "vimremote/vimremote.h"

namespace {

// What vimremote_remoteexpr_within came to: an error answer and a refusal
// both give -1, told apart by whether an error text came.
Outcome outcome_of(int code, char* text) {
    Outcome outcome;
    if (code == VIMREMOTE_TIMED_OUT)
        outcome.delivery = Delivery::timed_out;
    else if (code == VIMREMOTE_ANOTHER_USER)
        outcome.delivery = Delivery::another_user;
    else if (code == 0)
        outcome.delivery = Delivery::answered;  // no text: the server went away
    else if (text != nullptr)
        outcome.delivery = Delivery::error_answer;
    if (text != nullptr) outcome.text = text;
    std::free(text);
    return outcome;
}

class WindowMessages : public Transport {
public:
    // The message window is made on R's main thread, whose event loop then
    // serves it.
    std::string start(const std::string& encoding) override {
        // An unknown encoding, or a name too long for p_enc, leaves the
        // announcement as it was.
        if (!encoding.empty()) vimremote_set_encoding(encoding.c_str());
        vimremote_init();
        std::string problem;
        if (message_window == nullptr) {
            const char* reason = window_setup_problem();
            problem = "Error: Could not create the message window";
            if (reason != nullptr) problem = problem + ": " + reason;
            problem += ", so Vim will not be notified. [tessel]\n";
        }
        window_events_attach();
        return problem;
    }

    void stop() override {
        window_events_detach();
        vimremote_uninit();
    }

    // The server answers within the send, so nothing is left pending.
    Outcome send(const std::string& server_name, const std::string& expression,
                 const Deadline& deadline, std::unique_ptr<PendingAnswer>&) override {
        char* text = nullptr;
        int code = vimremote_remoteexpr_within(server_name.c_str(),
                                               expression.c_str(), &text, deadline);
        return outcome_of(code, text);
    }

    std::string describe(const std::string&, const Deadline&) override {
        return "window messages";
    }

    // The answer is waited for within the send, the whole wait.
    int reach_wait_ms() const override { return std::numeric_limits<int>::max(); }
};

}  // namespace

std::unique_ptr<Transport> window_message_transport() {
    return std::make_unique<WindowMessages>();
}
