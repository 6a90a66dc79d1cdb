// Each server's slot: what it is owed, the notification in flight to it and
// the answers read from it. What a request told counts as delivered once
// the transport took it whole (answered within the send, for window
// messages); a server that took nothing (busy) keeps it owed and is tried
// again a little later; a failure (an error answer, a server gone, or with
// window messages no answer within the wait) detaches the Object Browser,
// is said once in words, and leaves the server owed nothing.
//
// Answers are read at every look, but a server that answers after the send
// is sent at most one notification per pause: an editor quicker than R's
// commands would otherwise get one per command of a paste, each making it
// read the trees again; what changes meanwhile goes in the next one.
#include "notify/server_slots.h"

#include <cstdio>
#include <utility>

#include "core/console.h"
#include "core/link_state.h"

namespace {

// How soon a server that took nothing is tried again, and the least time
// between two notifications to a server that answers after the send.
constexpr std::chrono::milliseconds pause(100);

const char* const fill_lib_list = "RFillLibList()";
const char* const stops_updating =
    " The Object Browser is not updated until it is opened again.";

int verbosity() { return link_state.settings.verbosity; }

// What `tidings` asks of a server, in the order it is told: the package
// list first, then one notification of the trees.
template <class Each>
void each_request(const Tidings& tidings, Each each) {
    if (tidings.package_list) each(fill_lib_list, Tidings{true, false, false});
    if (const char* update = tessel_browser_update(tidings))
        each(update, Tidings{false, tidings.workspace, tidings.libraries});
}

// A failure in words, with what to do about it.
NotifyFailure failure_of(const std::string& server_name, const std::string& expression,
                         const Outcome& outcome, int vim_wait_ms) {
    const std::string server = "Vim server '" + server_name + "'";
    const std::string reopen = ", then open the Object Browser again";
    switch (outcome.delivery) {
    case Delivery::error_answer:
        return {server + " answered '" + expression + "' with an error: " + outcome.text,
                "define in that editor the functions that the plug-in defines "
                "(UpdateOB, RFillLibList)" + reopen};
    case Delivery::timed_out: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", vim_wait_ms / 1000.0);
        return {server + " did not answer '" + expression + "' within " + seconds + " seconds",
                "let Vim finish or resume it" + reopen};
    }
    default: break;
    }
    if (outcome.delivery == Delivery::another_user)
        return {server + " belongs to another user: '" + expression + "' was not sent",
                "name a Vim server of your own" + reopen};
    return {server + " cannot be reached: none runs under that name, or it went away",
            "restart the editor (or name the server it runs as)" + reopen};
}

}  // namespace

void tessel_trace_sent(const std::string& expression, const std::string& server_name) {
    if (verbosity() > 2)
        tessel_print_output("tessel_client(%s): '%s'\n", expression.c_str(),
                            server_name.c_str());
}

void tessel_trace_unnamed(const std::string& expression) {
    tessel_trace_sent(expression, "");
    if (verbosity() > 3)
        tessel_print_error("tessel_vimclient() called although Vim servername is undefined\n");
}

void tessel_trace_result(const std::string& text) {
    if (verbosity() > 3) tessel_print_output("Remoteexpr result: %s\n", text.c_str());
}

ServerSlots::ServerSlots(Route route, int vim_wait_ms)
    : route_(std::move(route)), vim_wait_ms_(vim_wait_ms) {}

void ServerSlots::owe(const std::string& server_name, const Tidings& tidings) {
    if (server_name.empty()) {
        each_request(tidings, [&](const char* expression, const Tidings&) {
            queue(server_name, expression);
        });
        return;
    }
    slots_[server_name].owed |= tidings;
}

bool ServerSlots::queue(const std::string& server_name, const std::string& expression) {
    if (server_name.empty()) {
        // No server is named: nothing can be sent.
        tessel_trace_unnamed(expression);
        return false;
    }
    slots_[server_name].queued.push_back(expression);
    return true;
}

bool ServerSlots::flush() {
    note_reattachment();
    const Clock::time_point now = Clock::now();
    const std::string& editor = link_state.settings.editor_server;
    const std::string browser = tessel_browser_server();
    // Across servers the package list goes before the trees.
    auto editor_slot = slots_.find(editor);
    if (editor_slot != slots_.end()) flush_slot(editor, editor_slot->second, now);
    auto browser_slot = slots_.find(browser);
    if (browser != editor && browser_slot != slots_.end())
        flush_slot(browser, browser_slot->second, now);
    bool more = false;
    for (auto& [name, slot] : slots_) {
        if (name != editor && name != browser) flush_slot(name, slot, now);
        more = more || !slot.open.empty() || owes(name, slot);
    }
    return more;
}

// The Object Browser opened again (command 7) hears of a new failure anew.
void ServerSlots::note_reattachment() {
    const bool open = link_state.browser_open != 0;
    if (open && !browser_was_open_) {
        last_failure_ = NotifyFailure();
        for (auto& [name, slot] : slots_) slot.said_failure = false;
    }
    browser_was_open_ = open;
}

// What the server is owed now: the trees only while it is the open Object
// Browser's server, the package list only while it is the editor's.
bool ServerSlots::owes(const std::string& server_name, Slot& slot) const {
    if (link_state.browser_open == 0 || server_name != tessel_browser_server())
        slot.owed.workspace = slot.owed.libraries = false;
    if (server_name != link_state.settings.editor_server) slot.owed.package_list = false;
    return slot.owed.any() || !slot.queued.empty();
}

void ServerSlots::flush_slot(const std::string& server_name, Slot& slot,
                             Clock::time_point now) {
    collect(server_name, slot, now);
    if (!slot.open.empty() || !owes(server_name, slot) || now < slot.retry_at) return;
    bool going = true;
    each_request(slot.owed, [&](const char* expression, const Tidings& told) {
        going = going && send(server_name, slot, Request{expression, told}, now) ==
                             Sending::delivered;
    });
    while (going && !slot.queued.empty()) {
        Request request{std::move(slot.queued.front()), Tidings()};
        slot.queued.pop_front();
        Sending went = send(server_name, slot, request, now);
        if (went == Sending::held) slot.queued.push_front(request.expression);
        going = went == Sending::delivered;
    }
}

// Reads the answers that came to the notification in flight, in order.
void ServerSlots::collect(const std::string& server_name, Slot& slot, Clock::time_point now) {
    std::deque<std::string> again;  // requests of their own that never arrived
    while (!slot.open.empty()) {
        Outcome got = slot.open.front().pending->poll();
        if (got.delivery == Delivery::unanswered) {
            if (now - slot.sent_at < std::chrono::milliseconds(vim_wait_ms_)) break;
            // Written whole, it counts as delivered: the editor runs it when
            // it can, and its answer is dropped when it comes.
            for (std::size_t i = 0; i < slot.open.size(); ++i) tessel_trace_result("");
            slot.open.clear();
            break;
        }
        Sent sent = std::move(slot.open.front());
        slot.open.pop_front();
        if (got.delivery == Delivery::busy) {
            // It never reached the server: owed again, and sent anew.
            slot.owed |= sent.told;
            if (!sent.told.any()) again.push_back(sent.expression);
            continue;
        }
        settle(server_name, slot, sent.expression, got);
    }
    slot.queued.insert(slot.queued.begin(), again.begin(), again.end());
}

ServerSlots::Sending ServerSlots::send(const std::string& server_name, Slot& slot,
                                       const Request& request, Clock::time_point now) {
    tessel_trace_sent(request.expression, server_name);
    Transport& transport = route_(server_name);
    std::unique_ptr<PendingAnswer> pending;
    Outcome outcome = transport.send(server_name, request.expression,
                                     Deadline(vim_wait_ms_).within(transport.reach_wait_ms()),
                                     pending);
    if (outcome.delivery == Delivery::busy) {
        // Nothing was sent, and the server is still there.
        if (!slot.said_busy && verbosity() > 2)
            tessel_print_error("tessel: Vim server '%s' is busy; '%s' was not sent.\n",
                               server_name.c_str(), request.expression.c_str());
        slot.said_busy = true;
        slot.retry_at = now + pause;
        tessel_trace_result(outcome.text);
        return Sending::held;
    }
    slot.said_busy = false;
    const bool failed = unreachable(outcome.delivery) ||
                        outcome.delivery == Delivery::error_answer ||
                        outcome.delivery == Delivery::timed_out;
    if (!failed) slot.owed = slot.owed.without(request.told);
    if (pending != nullptr) {
        if (slot.open.empty()) slot.sent_at = now;
        slot.retry_at = now + pause;
        slot.open.push_back(Sent{request.expression, request.told, std::move(pending)});
        return Sending::delivered;
    }
    if (outcome.delivery == Delivery::unanswered)
        tessel_trace_result(outcome.text);
    else
        settle(server_name, slot, request.expression, outcome);
    return failed ? Sending::failed : Sending::delivered;
}

// Acts on what a request came to once its answer is known.
void ServerSlots::settle(const std::string& server_name, Slot& slot,
                         const std::string& expression, const Outcome& outcome) {
    if (outcome.delivery == Delivery::answered) {
        slot.said_failure = false;
    } else {
        if (outcome.delivery == Delivery::another_user && verbosity() > 2)
            tessel_print_error(
                "tessel: Vim server '%s' belongs to another user; nothing was sent.\n",
                server_name.c_str());
        fail(slot, failure_of(server_name, expression, outcome, vim_wait_ms_),
             outcome.delivery != Delivery::timed_out);
    }
    tessel_trace_result(outcome.text);
}

// A failure detaches the Object Browser, whichever server was addressed, is
// said in one line (unless it was said for this server already), and the
// server is owed nothing more. The line adds that the Object Browser is no
// longer updated, but for a window message left unanswered within the
// wait, whose line says what the wait was.
void ServerSlots::fail(Slot& slot, const NotifyFailure& failure, bool tells_detaching) {
    const bool detached = link_state.browser_open.exchange(0) != 0;
    last_failure_ = failure;
    if (!slot.said_failure)
        tessel_print_error("Error: %s.%s [tessel]\n", failure.message.c_str(),
                           detached && tells_detaching ? stops_updating : "");
    slot.said_failure = true;
    slot.owed = Tidings();
    slot.queued.clear();
}
