// The library tree file: the packages on R's search path and, under each
// open package, its objects. Main thread only.
#pragma once

#include "browser/browser_state.h"
#include "browser/tree_changes.h"
#include "core/link_settings.h"

// Writes the tree of `view`'s packages, and records it as shown. Returns
// the change: none when the file could not be written whole (the message is
// printed).
TreeChanges tessel_write_library_tree(const LinkSettings& settings, BrowserState& state,
                                      const SearchPathView& view);

// Writes the tree when the search path differs from what the file shows.
TreeChanges tessel_refresh_library_tree(const LinkSettings& settings, BrowserState& state);
