// The Object Browser's state: what is open, the search path as the trees and
// the editor last saw it, the packages whose completion list was built, the
// workspace's last count and listing. Start makes it and Stop releases it;
// main thread only.
#pragma once

#include <Rinternals.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "browser/open_nodes.h"
#include "browser/workspace_order.h"

// The search path as one reading saw it: its length and its package
// entries ("package:stats"), in order.
struct SearchPathView {
    int length = 0;
    std::vector<std::string> packages;
};

// Up to this many objects counted, the workspace's refresh compares what
// they are as well as how many (workspace_tree.h).
constexpr int WORKSPACE_COMPARE_LIMIT = 25000;

struct BrowserState {
    OpenNodes nodes;
    // As the editor was last told: completion lists exist for these.
    SearchPathView told;
    // As the library tree file last showed it.
    SearchPathView shown;
    std::vector<std::string> completed;
    int object_count = 0;
    // What the counted objects were then (binding_digest.h), when that
    // count compared them: it does while the count before it was at most
    // `compare_limit`. Above it the comparison would cost a command more
    // than half a millisecond, and the count alone decides.
    std::optional<std::uint64_t> binding_digest;
    int compare_limit = WORKSPACE_COMPARE_LIMIT;
    // Whether the workspace tree last written met an active binding: the
    // count then tells active bindings from others (R before 4.6 needs a
    // second lookup for that), and compares their values by type alone.
    bool active_bindings = false;
    // Whether the workspace count looks each value up with errors trapped
    // one by one (after an active binding failed the usual pass).
    bool count_carefully = false;
    // Whether the last rewrite of the workspace tree failed: the file still
    // shows an older workspace, so the next refresh writes it whatever the
    // count says.
    bool workspace_unwritten = false;
    // The names as the workspace tree last listed them, in R's order.
    WorkspaceOrder workspace_order;
    bool tcltk_conflict = false;
    // The explicit stack of the count's walk of nested lists, which may nest
    // deeper than the C stack allows. Kept here, not made per walk: the
    // element method of an ALTREP list may raise an R error, which leaves
    // the walk without destroying anything; the next walk clears it.
    std::vector<SEXP> lists;
};
