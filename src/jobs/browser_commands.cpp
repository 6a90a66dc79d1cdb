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

BrowserState* browser_state = nullptr;
Notifier* notifier = nullptr;

void refresh_workspace(BrowserState& state, WorkspaceRefresh rule) {
    state.untold |= tessel_refresh_workspace(link_state.settings, state, rule,
                                             link_state.browser_open != 0);
}

// A rewrite of the library tree from the search path as it is now; a
// change of its entries is left for the after-command task to tell.
void rewrite_library(BrowserState& state) {
    SearchPathScan scan = tessel_scan_search_path(state.shown);
    const SearchPathView& now = tessel_search_path_now(scan, state.shown);
    tessel_note_tcltk(state, now.packages);
    if (link_state.settings.tmpdir.empty()) return;
    state.untold |= tessel_write_library_tree(link_state.settings, state, now);
}

}  // namespace

void tessel_browser_commands_use(BrowserState* state, Notifier* notify) {
    browser_state = state;
    notifier = notify;
}

void tessel_browser_refresh_workspace() {
    TESSEL_MAIN_THREAD_ONLY();
    if (browser_state != nullptr)
        refresh_workspace(*browser_state, WorkspaceRefresh::when_count_changed);
}

void tessel_browser_refresh_library() {
    TESSEL_MAIN_THREAD_ONLY();
    if (browser_state == nullptr || link_state.settings.tmpdir.empty()) return;
    browser_state->untold |= tessel_refresh_library_tree(link_state.settings, *browser_state);
}

void tessel_browser_toggle_node(const char* key) {
    TESSEL_MAIN_THREAD_ONLY();
    if (browser_state == nullptr) return;
    BrowserState& state = *browser_state;
    state.nodes.toggle(key);
    if (tessel_is_package_key(key))
        rewrite_library(state);
    else
        refresh_workspace(state, WorkspaceRefresh::unless_empty);
}

void tessel_browser_toggle_all(const char* argument) {
    TESSEL_MAIN_THREAD_ONLY();
    if (browser_state == nullptr) return;
    BrowserState& state = *browser_state;
    int number = std::atoi(argument);
    if (number == 1 || number == 3) {
        state.nodes.open_all();
    } else {
        state.nodes.close_all();
        rewrite_library(state);
    }
    refresh_workspace(state, WorkspaceRefresh::unless_empty);
    // 3 asks for nothing more: the rewrites are the answer.
    if ((number == 2 || number > 3) && notifier != nullptr) {
        notifier->owe(tessel_browser_server(), Tidings{false, true, true});
        notifier->flush();
    }
}

bool tessel_browser_tcltk_conflict() {
    TESSEL_MAIN_THREAD_ONLY();
    if (browser_state == nullptr) return false;
    BrowserState& state = *browser_state;
    if (!state.tcltk_conflict && !link_state.browser_open) {
        SearchPathScan scan = tessel_scan_search_path(state.told);
        tessel_note_tcltk(state, tessel_search_path_now(scan, state.told).packages);
    }
    return state.tcltk_conflict;
}
