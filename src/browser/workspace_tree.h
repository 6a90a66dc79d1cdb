// The workspace tree file and the object count that decides when it is
// rewritten. Main thread only.
#pragma once

#include <Rinternals.h>

// Adds the elements of `list` (and of every list among them) to
// `object_count`.
void tessel_tally_list(SEXP list);
// Recounts; 1 when the count changed.
int tessel_workspace_changed();
// Recounts (unless always rewriting) and rewrites the file when needed.
void tessel_refresh_workspace();
void tessel_write_workspace_tree();
