#include "lifecycle/after_command.h"

#include "browser/library_tree.h"
#include "browser/search_path.h"
#include "browser/workspace_tree.h"
#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "notify/notify_gate.h"
#include "core/r_call.h"
#include "listener/main_thread_jobs.h"

namespace {

struct Notification {
    const char* expression;
    const char* trace;
};

// Tells the Object Browser which tree files were rewritten.
void notify_browser() {
    static const Notification by_sum[] = {
        {nullptr, nullptr},
        {"UpdateOB('GlobalEnv')", "G: tessel_task\n"},
        {"UpdateOB('libraries')", "L: tessel_task\n"},
        {"UpdateOB('both')", "B: tessel_task\n"}};
    int sum = link_state.libs_written + link_state.workspace_written;
    if (sum < 1 || sum > 3) return;
    char server[TESSEL_SERVER_SIZE];
    tessel_copy_browser_server(server);
    tessel_vimclient(by_sum[sum].expression, server);
    if (link_state.verbosity > 3) tessel_print_output("%s", by_sum[sum].trace);
}

void refresh_trees() {
    tessel_write_library_tree();
    if (link_state.browser_open) {
        tessel_refresh_workspace();
        notify_browser();
        link_state.libs_written = 0;
        link_state.workspace_written = 0;
    }
}

}  // namespace

extern "C" int tessel_task(void) {
    TESSEL_MAIN_THREAD_ONLY();
    LibraryWork work;
    if (link_state.verbosity > 2)
        tessel_print_output("tessel_task() :: %d\n", link_state.browser_open.load());
    // After Stop the package tables are gone: no tree work then. Whatever
    // R does inside the tree work (an error, an interrupt, memory running
    // out) ends there; R has printed it, and the next command tries again.
    if (tessel_package_tables_ready())
        tessel_contained([] { refresh_trees(); });
    link_state.busy = 0;
    return 1;
}
