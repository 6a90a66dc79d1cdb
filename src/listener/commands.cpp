#include "listener/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/console.h"
#include "core/link_state.h"
#include "core/version.h"
#include "core/protocol.h"

namespace {

// `text` is what tessel_command_text() gives; `reply` holds the table's
// reply, or "UNKNOWN" for a command that forms its own.
typedef void (*command_handler)(const char* text, char* reply, const char* instance_id);

void save_tmux_pane(const char*, char*, const char*) {
    tessel_print_error(
        "Warning: Deprecated message to tessel: Save Tmux pane.\n");
}

// Forms COMMANDS[2].reply, "%s tessel %s", by copying: the peer asks this
// most often, and formatting costs more than the copies.
void version_query(const char*, char* reply, const char* instance) {
    char* end = reply + TESSEL_DATAGRAM_SIZE;
    char* at = reply;
    for (const char* part : {TESSEL_VERSION, " tessel ", instance != nullptr ? instance : ""}) {
        tessel_copy_text(at, static_cast<std::size_t>(end - at), part, TESSEL_DATAGRAM_SIZE);
        at += std::strlen(at);
    }
    if (instance == nullptr)
        tessel_print_error(
            "tessel: the environment variable VIMINSTANCEID is not set.\n");
}

void browser_attached(const char* server, char* reply, const char*) {
    link_state.browser_open = 1;
    tessel_set_browser_server(server);
    std::snprintf(reply, TESSEL_DATAGRAM_SIZE, COMMANDS[7].reply,
                  std::string(server).substr(0, SERVER_NAME_SHOWN).c_str());
}

// Each code that does not need R runs `here`, on the listener thread; the
// others are jobs for R's main thread (jobs/command_runner.h).
struct Handler {
    unsigned char code;
    command_handler here;
};

// Each code's handler, in the order of COMMANDS.
constexpr Handler HANDLERS[] = {
    {EVALUATE_CODE, nullptr},
    {1, save_tmux_pane},
    {2, version_query},
    {3, nullptr},
    {4, nullptr},
    {5, nullptr},
    {6, nullptr},
    {7, browser_attached},
    {8, [](const char*, char*, const char*) { link_state.browser_open = 0; }},
    {9, [](const char*, char*, const char*) { link_state.busy = 1; }},
};

constexpr bool handlers_follow_commands() {
    if (sizeof HANDLERS / sizeof HANDLERS[0] != COMMAND_COUNT) return false;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i) {
        const Handler& handler = HANDLERS[i];
        // The dispatch finds a handler by its code as its place.
        if (handler.code != i || handler.code != COMMANDS[i].code) return false;
        // (Whether the handler is set cannot be asked here: a sanitized
        // build does not take a function's address as a constant.)
        if (COMMANDS[i].needs_r && COMMANDS[i].reply_formed) return false;
    }
    return true;
}
static_assert(handlers_follow_commands(),
              "one handler per command, at the place of its code; R's commands have fixed replies");

// Commands that touch R: refused while R is busy, else a job for R's main
// thread with the reply the table gives it.
std::optional<Job> for_r(unsigned char code, const char* text, char* reply,
                         const PeerAddress& sender) {
    if (link_state.busy) {
        tessel_reply(reply, REPLY_BUSY);
        return std::nullopt;
    }
    return Job{code, text, sender, reply};
}

}  // namespace

void tessel_reply(char* reply, const char* text) {
    tessel_copy_text(reply, TESSEL_DATAGRAM_SIZE, text, TESSEL_DATAGRAM_SIZE);
}

std::optional<Job> tessel_dispatch(const char* datagram, char* reply, const PeerAddress& sender,
                                   const char* instance_id) {
    const Command& command = tessel_command_for(static_cast<unsigned char>(datagram[0]));
    if (!command.reply_formed) tessel_reply(reply, command.reply);
    const char* text = tessel_command_text(datagram);
    if (command.needs_r) return for_r(command.code, text, reply, sender);
    HANDLERS[command.code].here(text, reply, instance_id);
    return std::nullopt;
}

