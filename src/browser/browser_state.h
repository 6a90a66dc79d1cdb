// The Object Browser's state: what is open, the search path as the trees and
// the editor last saw it, the packages whose completion list was built, the
// workspace's last count, and the trees rewritten but not yet told. Start
// makes it and Stop releases it; main thread only.
#pragma once

#include <string>
#include <vector>

#include "browser/open_nodes.h"
#include "browser/tree_changes.h"

// The search path as one reading saw it: its length and its package
// entries ("package:stats"), in order.
struct SearchPathView {
    int length = 0;
    std::vector<std::string> packages;
};

struct BrowserState {
    OpenNodes nodes;
    // As the editor was last told: completion lists exist for these.
    SearchPathView told;
    // As the library tree file last showed it.
    SearchPathView shown;
    std::vector<std::string> completed;
    int object_count = 0;
    // Whether the workspace count looks each value up with errors trapped
    // one by one (after an active binding failed the usual pass).
    bool count_carefully = false;
    bool tcltk_conflict = false;
    // Rewritten while the Object Browser was not told (closed, or a browser
    // command's own rewrite): reported by the next after-command task that
    // finds the browser open.
    TreeChanges untold;
};
