#include "lifecycle/after_command.h"

#include "browser/completion_lists.h"
#include "browser/library_tree.h"
#include "browser/search_path.h"
#include "browser/workspace_tree.h"
#include "core/console.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "jobs/main_thread_jobs.h"
#include "lifecycle/link.h"
#include "notify/notify_gate.h"

namespace {

// Owes the Object Browser's server the news of the tree files rewritten.
void tell_browser(const TreeChanges& changes) {
    if (!changes.any()) return;
    if (Notifier* notifier = tessel_notifier())
        notifier->owe(tessel_browser_server(), Tidings{false, changes.workspace, changes.library});
    if (link_state.settings.verbosity > 3)
        tessel_print_output("%s", changes.workspace && changes.library ? "B: tessel_task\n"
                                  : changes.workspace                  ? "G: tessel_task\n"
                                                                       : "L: tessel_task\n");
}

// A search path whose package entries the editor has not been told of yet:
// completion lists for its new packages, the library names file, and
// "RFillLibList()" owed to the editor, once for this change.
void take_search_path(const LinkSettings& settings, BrowserState& state,
                      const SearchPathView& found) {
    state.told = found;
    tessel_note_tcltk(state, found.packages);
    if (!tessel_complete_packages(settings, state, found)) return;
    Notifier* notifier = tessel_notifier();
    if (!settings.editor_server.empty() && notifier != nullptr)
        notifier->owe(settings.editor_server, Tidings{true, false, false});
}

// The library tree follows the search path as the editor was told of it.
TreeChanges refresh_library(const LinkSettings& settings, BrowserState& state) {
    SearchPathScan scan = tessel_scan_search_path(state.told);
    if (scan.changed) take_search_path(settings, state, scan.found);
    if (state.shown.length == state.told.length && state.shown.packages == state.told.packages)
        return {};
    return tessel_write_library_tree(settings, state, state.told);
}

// The trees brought up to date, and what the editor is owed told: the
// package list to the editor's server before the trees to the Object
// Browser's. Trees rewritten while the browser is closed are told once it is
// open again; `untold` keeps them until then.
void refresh_trees(BrowserState& state, TreeChanges& untold) {
    const LinkSettings& settings = link_state.settings;
    untold |= refresh_library(settings, state);
    if (link_state.browser_open) {
        untold |= tessel_refresh_workspace(settings, state,
                                           WorkspaceRefresh::when_count_changed, true);
        tell_browser(untold);
        untold = TreeChanges{};
    }
    if (Notifier* notifier = tessel_notifier()) notifier->flush();
}

}  // namespace

extern "C" int tessel_task(void) {
    TESSEL_MAIN_THREAD_ONLY();
    std::shared_ptr<Link> serving = tessel_serving_link();
    InsideLibrary work(serving != nullptr ? serving->jobs : nullptr);
    if (link_state.settings.verbosity > 2)
        tessel_print_output("tessel_task() :: %d\n", link_state.browser_open.load());
    // After Stop the Object Browser's state is gone: no tree work then.
    // Whatever R does inside the tree work (an error, an interrupt, memory
    // running out) ends there; R has printed it, and the next command tries
    // again.
    if (serving != nullptr) {
        serving->listener->read_instance_id();
        tessel_contained([&serving] { refresh_trees(serving->browser, serving->untold); });
    }
    link_state.busy = 0;
    return 1;
}
