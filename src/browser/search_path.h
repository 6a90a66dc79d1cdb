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

// The search path as it is: `scan`'s finding, or `known` when it is unchanged.
inline const SearchPathView& tessel_search_path_now(const SearchPathScan& scan,
                                                    const SearchPathView& known) {
    return scan.changed ? scan.found : known;
}

// Whether the tcltk package is among `packages`. Changes nothing.
bool tessel_has_tcltk(const std::vector<std::string>& packages);

// Notes the tcltk package among `packages` in `state`, printing the
// incompatibility when it is first found.
void tessel_note_tcltk(BrowserState& state, const std::vector<std::string>& packages);
