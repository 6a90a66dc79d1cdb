#include "notify/notify_gate.h"

#include <cstdlib>

#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_boundary.h"
#include "platform/vim_client_api.h"
#include "platform/window_api.h"
#include "vimremote/vimremote.h"

namespace {
// How long a notification waits for the server's answer, in milliseconds.
int answer_wait_ms = 5000;
// Whether notifications go through Vim's own protocols (POSIX) rather than
// window messages (Windows, and the POSIX window stand-in of the tests).
bool vim_protocols = false;

int remote_expression(const char* server_name, const char* expression,
                      char** result) {
    if (vim_protocols)
        return vim_client_remoteexpr(server_name, expression, result,
                                     answer_wait_ms);
    return vimremote_remoteexpr_within(server_name, expression, result,
                                       answer_wait_ms);
}
}  // namespace

void tessel_set_notify_wait(int milliseconds) {
    answer_wait_ms = milliseconds < 0 ? 0 : milliseconds;
}

void tessel_transport_start() {
    TESSEL_MAIN_THREAD_ONLY();
    vim_protocols = vim_client_in_use();
    if (vim_protocols) return;
    // The message window's procedure runs from R's event loop.
    window_set_boundary([](void (*body)(void*), void* context) {
        return tessel_contained([body, context] { body(context); });
    });
    vimremote_init();
    if (message_window == nullptr) {
        const char* problem = window_setup_problem();
        tessel_print_error(
            "Error: Could not create the message window%s%s, so Vim will not "
            "be notified. [tessel]\n",
            problem != nullptr ? ": " : "", problem != nullptr ? problem : "");
    }
    window_events_attach();
}

void tessel_transport_stop() {
    TESSEL_MAIN_THREAD_ONLY();
    if (vim_protocols) {
        vim_client_close();
        return;
    }
    window_events_detach();
    vimremote_uninit();
    window_set_boundary(nullptr);
}

void tessel_vimclient(const char* expression, const std::string& server) {
    const char* server_name = server.c_str();
    TESSEL_MAIN_THREAD_ONLY();
    if (!phase_allows_notifications(link_state.phase)) return;
    if (link_state.settings.verbosity > 2)
        tessel_print_output("tessel_client(%s): '%s'\n", expression, server_name);
    if (server_name[0] == '\0') {
        if (link_state.settings.verbosity > 3)
            tessel_print_error(
                "tessel_vimclient() called although Vim servername is "
                "undefined\n");
        return;
    }
    char* result = nullptr;
    // A server that takes the request but never answers would hold R here
    // after every command: the wait is bounded. With window messages a
    // request left unanswered fails and detaches the Object Browser; Vim's
    // own protocols count a delivered request as sent, answered or not.
    int outcome = remote_expression(server_name, expression, &result);
    if (outcome == VIM_CLIENT_BUSY) {
        // Nothing was sent, and the server is still there.
        if (link_state.settings.verbosity > 2)
            tessel_print_error(
                "tessel: Vim server '%s' is busy; '%s' was not sent.\n",
                server_name, expression);
        outcome = 0;
    }
    if (outcome == VIMREMOTE_TIMED_OUT)
        tessel_print_error(
            "Error: Vim server '%s' did not answer '%s' within %g seconds. "
            "[tessel]\n",
            server_name, expression, answer_wait_ms / 1000.0);
    if (outcome != 0) link_state.browser_open.store(0);
    if (link_state.settings.verbosity > 3)
        tessel_print_output("Remoteexpr result: %s\n",
                            result != nullptr ? result : "");
    std::free(result);
}

static bool is_single_string(SEXP value) {
    return TYPEOF(value) == STRSXP && XLENGTH(value) == 1 &&
           STRING_ELT(value, 0) != NA_STRING;
}

SEXP tessel_notify(SEXP expression, SEXP server) {
    if (!is_single_string(expression) || !is_single_string(server))
        Rf_error("expression and server must each be one string");
    tessel_vimclient(R_CHAR(STRING_ELT(expression, 0)),
                     R_CHAR(STRING_ELT(server, 0)));
    return R_NilValue;
}
