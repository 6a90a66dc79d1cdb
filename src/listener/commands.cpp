#include "listener/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/console.h"
#include "core/link_state.h"
#include "core/version.h"
#include "listener/browser_commands.h"
#include "listener/evaluation.h"
#include "listener/main_thread_jobs.h"
#include "listener/protocol.h"

namespace {

// `text` is what tessel_command_text() gives; `reply` holds the table's
// reply, or "UNKNOWN" for a command that forms its own.
typedef void (*command_handler)(const char* text, char* reply);

void save_tmux_pane(const char*, char*) {
    tessel_print_error(
        "Warning: Deprecated message to tessel: Save Tmux pane.\n");
}

// Forms COMMANDS[2].reply, "%s tessel %s", by copying: the peer asks this
// most often, and formatting costs more than the copies.
void version_query(const char*, char* reply) {
    const char* instance = std::getenv("VIMINSTANCEID");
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

void browser_attached(const char* server, char* reply) {
    link_state.browser_open = 1;
    tessel_set_browser_server(server);
    std::snprintf(reply, TESSEL_DATAGRAM_SIZE, COMMANDS[7].reply,
                  std::string(server).substr(0, SERVER_NAME_SHOWN).c_str());
}

struct Handler {
    unsigned char code;
    command_handler run;
};

// Each code's handler, in the order of COMMANDS.
constexpr Handler HANDLERS[] = {
    {EVALUATE_CODE, [](const char* code, char*) { tessel_evaluate(code); }},
    {1, save_tmux_pane},
    {2, version_query},
    {3, [](const char*, char*) { tessel_browser_refresh_workspace(); }},
    {4, [](const char*, char*) { tessel_browser_refresh_library(); }},
    {5, [](const char* key, char*) { tessel_browser_toggle_node(key); }},
    {6, [](const char* argument, char*) { tessel_browser_toggle_all(argument); }},
    {7, browser_attached},
    {8, [](const char*, char*) { link_state.browser_open = 0; }},
    {9, [](const char*, char*) { link_state.busy = 1; }},
};

constexpr bool handlers_follow_commands() {
    if (sizeof HANDLERS / sizeof HANDLERS[0] != COMMAND_COUNT) return false;
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (HANDLERS[i].code != COMMANDS[i].code) return false;
    return true;
}
static_assert(handlers_follow_commands(), "one handler per command, in its order");

struct Job {
    command_handler run;
    const char* text;
    char* reply;
};

void run_job(void* data) {
    Job* job = static_cast<Job*>(data);
    job->run(job->text, job->reply);
}

// Commands that touch R: refused while R is busy, else run on R's main thread.
void run_in_r(command_handler run, const char* text, char* reply) {
    Job job = {run, text, reply};
    if (link_state.busy || !tessel_run_on_main_thread(run_job, &job))
        tessel_reply(reply, REPLY_BUSY);
}

}  // namespace

void tessel_reply(char* reply, const char* text) {
    tessel_copy_text(reply, TESSEL_DATAGRAM_SIZE, text, TESSEL_DATAGRAM_SIZE);
}

void tessel_dispatch(const char* datagram, char* reply) {
    const Command& command = tessel_command_for(static_cast<unsigned char>(datagram[0]));
    if (!command.reply_formed) tessel_reply(reply, command.reply);
    command_handler run = HANDLERS[command.code].run;
    const char* text = tessel_command_text(datagram);
    if (command.needs_r)
        run_in_r(run, text, reply);
    else
        run(text, reply);
}
