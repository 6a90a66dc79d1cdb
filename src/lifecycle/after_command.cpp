#include "lifecycle/after_command.h"

#include "browser/completion_lists.h"
#include "browser/library_tree.h"
#include "browser/search_path.h"
#include "browser/workspace_tree.h"
#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "lifecycle/link.h"
#include "listener/main_thread_jobs.h"
#include "notify/notify_gate.h"

namespace {

struct Notification {
    const char* expression;
    const char* trace;
};

// Tells the Object Browser which tree files were rewritten.
void notify_browser(const TreeChanges& changes) {
    static const Notification by_sum[] = {
        {nullptr, nullptr},
        {"UpdateOB('GlobalEnv')", "G: tessel_task\n"},
        {"UpdateOB('libraries')", "L: tessel_task\n"},
        {"UpdateOB('both')", "B: tessel_task\n"}};
    int sum = (changes.workspace ? 1 : 0) + (changes.library ? 2 : 0);
    if (sum == 0) return;
    tessel_vimclient(by_sum[sum].expression, tessel_browser_server());
    if (link_state.settings.verbosity > 3) tessel_print_output("%s", by_sum[sum].trace);
}

// A search path whose package entries the editor has not been told of yet:
// completion lists for its new packages, the library names file, and
// "RFillLibList()" to the editor, once for this change.
void take_search_path(const LinkSettings& settings, BrowserState& state,
                      const SearchPathView& found) {
    state.told = found;
    tessel_note_tcltk(state, found.packages);
    if (!tessel_complete_packages(settings, state, found)) return;
    if (!settings.editor_server.empty())
        tessel_vimclient("RFillLibList()", settings.editor_server);
}

// The library tree follows the search path as the editor was told of it.
TreeChanges refresh_library(const LinkSettings& settings, BrowserState& state) {
    SearchPathScan scan = tessel_scan_search_path(state.told);
    if (scan.changed) take_search_path(settings, state, scan.found);
    if (state.shown.length == state.told.length && state.shown.packages == state.told.packages)
        return {};
    return tessel_write_library_tree(settings, state, state.told);
}

void refresh_trees(void* data) {
    BrowserState& state = *static_cast<BrowserState*>(data);
    const LinkSettings& settings = link_state.settings;
    state.untold |= refresh_library(settings, state);
    if (!link_state.browser_open) return;
    state.untold |= tessel_refresh_workspace(settings, state,
                                             WorkspaceRefresh::when_count_changed, true);
    TreeChanges changes = state.untold;
    state.untold = TreeChanges{};
    notify_browser(changes);
}

}  // namespace

extern "C" int tessel_task(void) {
    TESSEL_MAIN_THREAD_ONLY();
    LibraryWork work;
    if (link_state.settings.verbosity > 2)
        tessel_print_output("tessel_task() :: %d\n", link_state.browser_open.load());
    // After Stop the Object Browser's state is gone: no tree work then.
    // Whatever R does inside the tree work (an error, an interrupt, memory
    // running out) ends there; R has printed it, and the next command tries
    // again.
    if (BrowserState* state = tessel_link_browser())
        tessel_contained([state] { refresh_trees(state); });
    link_state.busy = 0;
    return 1;
}
