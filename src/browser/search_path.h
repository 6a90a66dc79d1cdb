// The search-path scan: a query of R's search path that changes nothing.
// Main thread only.
#pragma once

#include "browser/browser_state.h"

struct SearchPathScan {
    bool changed = false;
    SearchPathView found;
};

// Reads the search path's package entries when its length differs from
// `known`'s (a reading costs an R call; the length costs a walk of a few
// environments). Unchanged, `found` is empty and `known` stands: nothing is
// copied after a command that left the search path alone. A failed reading
// counts as no change.
SearchPathScan tessel_scan_search_path(const SearchPathView& known);

// Notes the tcltk package among `packages`: prints the incompatibility
// once and keeps it in `state`. True while the conflict holds.
// The search path as it is: `scan`'s finding, or `known` when it is unchanged.
inline const SearchPathView& tessel_search_path_now(const SearchPathScan& scan,
                                                    const SearchPathView& known) {
    return scan.changed ? scan.found : known;
}

bool tessel_note_tcltk(BrowserState& state, const std::vector<std::string>& packages);
