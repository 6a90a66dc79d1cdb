#include "listener/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/link_state.h"
#include "core/version.h"
#include "listener/browser_commands.h"
#include "listener/evaluation.h"
#include "listener/listener.h"
#include "listener/main_thread_jobs.h"

namespace {

// The reply is put together by copying: the peer asks this most often, and
// formatting costs more than the copies.
void version_query(char* reply) {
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
    char name[TESSEL_SERVER_SIZE];
    tessel_copy_browser_server(name);
    std::snprintf(reply, TESSEL_DATAGRAM_SIZE,
                  "Object Browser server name set to %s\n", name);
}

struct BrowserJob {
    int code;
    const char* argument;
    char* reply;
};

void run_browser_job(void* data) {
    BrowserJob* job = static_cast<BrowserJob*>(data);
    tessel_browser_command(job->code, job->argument, job->reply);
}

struct EvaluationJob {
    const char* code;
};

void run_evaluation_job(void* data) {
    tessel_evaluate(static_cast<EvaluationJob*>(data)->code);
}

// Commands that touch R: refused while R is busy, else run on R's main thread.
void run_in_r(main_thread_job job, void* context, char* reply) {
    if (link_state.busy || !tessel_run_on_main_thread(job, context))
        tessel_reply(reply, "R is busy.");
}

}  // namespace

void tessel_reply(char* reply, const char* text) {
    tessel_copy_text(reply, TESSEL_DATAGRAM_SIZE, text, TESSEL_DATAGRAM_SIZE);
}

void tessel_dispatch(const char* datagram, char* reply) {
    unsigned char code = static_cast<unsigned char>(datagram[0]);
    const char* argument = datagram + 1;
    switch (code) {
    case 1:
        tessel_print_error(
            "Warning: Deprecated message to tessel: Save Tmux pane.\n");
        break;
    case 2:
        version_query(reply);
        break;
    case 3:
    case 4:
    case 5:
    case 6: {
        BrowserJob job = {code, argument, reply};
        run_in_r(run_browser_job, &job, reply);
        break;
    }
    case 7:
        browser_attached(argument, reply);
        break;
    case 8:
        link_state.browser_open = 0;
        break;
    case 9:
        link_state.busy = 1;
        tessel_reply(reply, "R set as busy.");
        break;
    default: {
        EvaluationJob job = {datagram};
        run_in_r(run_evaluation_job, &job, reply);
        break;
    }
    }
}
