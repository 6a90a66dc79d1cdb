// The workspace tree file and the change test that decides when it is
// rewritten: the object count, and up to WORKSPACE_COMPARE_LIMIT objects
// what they are (binding_digest.h). Main thread only.
#pragma once

#include "browser/browser_state.h"
#include "browser/tree_changes.h"
#include "core/link_settings.h"

// How a refresh decides whether to rewrite: by a change of the workspace
// (its object count, or what its objects are), or, for the browser
// commands' forced rewrites, by a count other than 0 (an empty workspace's
// tree would read the same).
enum class WorkspaceRefresh { when_count_changed, unless_empty };

// Counts and compares (unless always rewriting) and rewrites the file when
// needed.
// `trace_count`: print the count (at verbosity above 1) when it rewrites.
TreeChanges tessel_refresh_workspace(const LinkSettings& settings, BrowserState& state,
                                     WorkspaceRefresh rule, bool trace_count);
