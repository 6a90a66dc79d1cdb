#include "jobs/browser_commands.h"

#include <cstdlib>
#include <string>

#include "browser/library_tree.h"
#include "browser/search_path.h"
#include "browser/workspace_tree.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "notify/notify_gate.h"

// What a command rewrites is its own answer to Vim, which reads the files
// again itself: the commands send no notification of their rewrites. The
// trees rewritten are reported by the next after-command task, as those
// rewritten while the Object Browser was closed.
namespace {

TreeChanges refresh_workspace(BrowserState& state, WorkspaceRefresh rule) {
    return tessel_refresh_workspace(link_state.settings, state, rule,
                                    link_state.browser_open != 0);
}

// A rewrite of the library tree from the search path as it is now; a
// change of its entries is left for the after-command task to tell.
TreeChanges rewrite_library(BrowserState& state) {
    SearchPathScan scan = tessel_scan_search_path(state.shown);
    const SearchPathView& now = tessel_search_path_now(scan, state.shown);
    tessel_note_tcltk(state, now.packages);
    if (link_state.settings.tmpdir.empty()) return {};
    return tessel_write_library_tree(link_state.settings, state, now);
}

}  // namespace

TreeChanges tessel_browser_refresh_workspace(BrowserState& state) {
    TESSEL_MAIN_THREAD_ONLY();
    return refresh_workspace(state, WorkspaceRefresh::when_count_changed);
}

TreeChanges tessel_browser_refresh_library(BrowserState& state) {
    TESSEL_MAIN_THREAD_ONLY();
    if (link_state.settings.tmpdir.empty()) return {};
    return tessel_refresh_library_tree(link_state.settings, state);
}

TreeChanges tessel_browser_toggle_node(BrowserState& state, const char* key) {
    TESSEL_MAIN_THREAD_ONLY();
    state.nodes.toggle(key);
    if (tessel_is_package_key(key)) return rewrite_library(state);
    return refresh_workspace(state, WorkspaceRefresh::unless_empty);
}

TreeChanges tessel_browser_toggle_all(BrowserState& state, Notifier* notifier,
                                      const char* argument) {
    TESSEL_MAIN_THREAD_ONLY();
    TreeChanges changes;
    int number = std::atoi(argument);
    if (number == 1 || number == 3) {
        state.nodes.open_all();
    } else {
        state.nodes.close_all();
        changes |= rewrite_library(state);
    }
    changes |= refresh_workspace(state, WorkspaceRefresh::unless_empty);
    // 3 asks for nothing more: the rewrites are the answer.
    if ((number == 2 || number > 3) && notifier != nullptr) {
        notifier->owe(tessel_browser_server(), Tidings{false, true, true});
        notifier->flush();
    }
    return changes;
}

void tessel_browser_look_for_tcltk(BrowserState& state) {
    TESSEL_MAIN_THREAD_ONLY();
    if (state.tcltk_conflict || link_state.browser_open) return;
    SearchPathScan scan = tessel_scan_search_path(state.told);
    tessel_note_tcltk(state, tessel_search_path_now(scan, state.told).packages);
}
