#include "lifecycle/start_stop.h"

#include <cstdlib>

#include "browser/locale_glyphs.h"
#include "browser/open_nodes.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/version.h"
#include "listener/listener.h"
#include "listener/main_thread_jobs.h"
#include "notify/notify_gate.h"
#include "platform/socket_api.h"

namespace {

const char* instance_id() {
    const char* id = std::getenv("VIMINSTANCEID");
    return id != nullptr ? id : "";
}

void allocate_package_tables() {
    for (char*& slot : link_state.loaded_packages)
        slot = static_cast<char*>(std::calloc(TESSEL_PACKAGE_SLOT_SIZE, 1));
    for (char*& slot : link_state.completed_packages)
        slot = static_cast<char*>(std::calloc(TESSEL_PACKAGE_SLOT_SIZE, 1));
}

void release_package_tables() {
    for (char*& slot : link_state.loaded_packages) {
        std::free(slot);
        slot = nullptr;
    }
    for (char*& slot : link_state.completed_packages) {
        std::free(slot);
        slot = nullptr;
    }
}

bool write_running_marker() {
    char path[TESSEL_PATH_SIZE];
    tessel_format_path(path, "%s/tessel_running", link_state.tmpdir, "");
    ExchangeFile file(path);
    if (file.is_open())
        file.appendf("tessel is running\n%s\n%s\n", TESSEL_VERSION,
                     instance_id());
    if (!file.commit()) {
        tessel_report_unwritable(path);
        return false;
    }
    return true;
}

void read_environment_servers() {
    const char* editor = std::getenv("VIMEDITOR_SVRNM");
    if (editor != nullptr)
        tessel_copy_text(link_state.editor_server, TESSEL_SERVER_SIZE, editor,
                         TESSEL_SERVER_SIZE - 1);
    else if (link_state.verbosity != 0)
        tessel_print_error(
            "tessel: VIMEDITOR_SVRNM environment variable not found.\n");
}

void form_tree_paths() {
    tessel_format_path(link_state.library_tree_path, "%s/liblist_%s",
                       link_state.tmpdir, instance_id());
    tessel_format_path(link_state.workspace_tree_path, "%s/globenv_%s",
                       link_state.tmpdir, instance_id());
}

// Starts the listener with the main-thread hand-off it relies on.
bool start_listener() {
    if (!tessel_jobs_start()) {
        tessel_print_error(
            "Error: Could not set up the event handler. [tessel]\n");
        return false;
    }
    link_state.listener_thread = tessel_listener_start();
    if (link_state.listener_thread == 0) {
        tessel_print_error("Error: Could not start the listener. [tessel]\n");
        return false;
    }
    // The port search has ended: print its messages now, in order.
    tessel_console_flush();
    return true;
}

// Ends the listener and releases its socket and the hand-off.
void stop_listener() {
    if (link_state.listener_thread != 0) {
        tessel_jobs_withdraw_waiting();
        tessel_jobs_release_running();
        tessel_listener_stop(link_state.listener_thread);
        link_state.listener_thread = 0;
        tessel_console_flush();
        socket_close(sfd);
        sfd = TESSEL_NO_SOCKET;
        socket_cleanup();
    }
    tessel_jobs_stop();
}

void copy_options(const int* verbosity, const int* open_data_frames,
                  const int* open_lists, const int* list_hidden,
                  const int* always_rewrite) {
    link_state.verbosity = *verbosity;
    link_state.open_data_frames = *open_data_frames;
    link_state.open_lists = *open_lists;
    link_state.list_hidden = *list_hidden;
    link_state.always_rewrite = *always_rewrite;
}

// Start's steps after the options, in order; returns the phase it ends in.
LinkPhase set_up() {
    // An empty exchange directory names no directory: it counts as unset.
    const char* tmpdir = std::getenv("MARVOLT_TMPDIR");
    if (tmpdir == nullptr || tmpdir[0] == '\0') {
        if (link_state.verbosity != 0)
            tessel_print_error(
                "tessel: It seems that R was not started by Vim. The "
                "communication with Marvolt will not work.\n");
        link_state.tmpdir[0] = '\0';
        return LinkPhase::without_exchange;
    }
    tessel_copy_text(link_state.tmpdir, TESSEL_PATH_SIZE, tmpdir,
                     TESSEL_TMPDIR_LIMIT);
    // Made now, so that no guard of the library's work has to make it.
    tessel_unwind_token();
    read_environment_servers();
    tessel_transport_start();
    form_tree_paths();
    tessel_choose_glyphs();
    if (!start_listener()) return LinkPhase::listener_failed;
    if (tessel_listener_gave_up_binding()) return LinkPhase::bind_failed;
    tessel_nodes_create();
    allocate_package_tables();
    if (!write_running_marker()) return LinkPhase::marker_failed;
    return LinkPhase::running;
}

}  // namespace

extern "C" void tessel_Start(int* verbosity, int* open_data_frames,
                             int* open_lists, int* list_hidden,
                             int* always_rewrite) {
    TESSEL_MAIN_THREAD_ONLY();
    // A repeated Start first releases what the earlier one built.
    if (phase_holds_transport(link_state.phase)) tessel_Stop();
    link_state.phase = LinkPhase::starting;
    copy_options(verbosity, open_data_frames, open_lists, list_hidden,
                 always_rewrite);
    link_state.phase = set_up();
    if (link_state.phase != LinkPhase::running) return;
    if (link_state.verbosity > 0)
        tessel_print_error("tessel %s loaded\n", TESSEL_VERSION);
    if (link_state.verbosity > 1)
        tessel_print_error("    VIMTMPDIR = %s\n    VIMINSTANCEID = %s\n",
                           link_state.tmpdir, instance_id());
}

extern "C" void tessel_Stop(void) {
    TESSEL_MAIN_THREAD_ONLY();
    LinkPhase phase = link_state.phase;
    if (phase_holds_transport(phase)) tessel_transport_stop();
    stop_listener();
    tessel_nodes_release();
    if (link_state.loaded_packages[0] != nullptr) release_package_tables();
    if (phase == LinkPhase::running && link_state.verbosity != 0)
        tessel_print_error("tessel stopped\n");
    if (phase != LinkPhase::not_started) link_state.phase = LinkPhase::stopped;
}
