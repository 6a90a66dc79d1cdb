// The workspace tree file and the object count that decides when it is
// rewritten. Main thread only.
#pragma once

#include "browser/browser_state.h"
#include "core/link_settings.h"

// How a refresh decides whether to rewrite: by a change of the object count,
// or, for the browser commands' forced rewrites, by a count other than 0 (an
// empty workspace's tree would read the same).
enum class WorkspaceRefresh { when_count_changed, unless_empty };

// Recounts (unless always rewriting) and rewrites the file when needed.
// `trace_count`: print the count (at verbosity above 1) when it changed.
TreeChanges tessel_refresh_workspace(const LinkSettings& settings, BrowserState& state,
                                     WorkspaceRefresh rule, bool trace_count);
