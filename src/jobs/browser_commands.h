// The Object Browser commands 3 to 6, one function each. Run on R's main
// thread on the Object Browser's state that the caller owns; each returns
// the tree files it rewrote, which the caller keeps for the after-command
// task to tell.
#pragma once

#include "browser/browser_state.h"
#include "browser/tree_changes.h"
#include "notify/notify_gate.h"

// Code 3.
TreeChanges tessel_browser_refresh_workspace(BrowserState& state);
// Code 4.
TreeChanges tessel_browser_refresh_library(BrowserState& state);
// Code 5: `key` is the node's key.
TreeChanges tessel_browser_toggle_node(BrowserState& state, const char* key);
// Code 6: `argument` is a number, 1 or 3 opening all, others closing all;
// 2 and above 3 also tell Vim to update both trees, through `notifier` when
// there is one.
TreeChanges tessel_browser_toggle_all(BrowserState& state, Notifier* notifier,
                                      const char* argument);

// For the evaluation: brings `state.tcltk_conflict` up to date. While the
// Object Browser is open its refreshes keep it current; otherwise the
// search path is read (and nothing else done).
void tessel_browser_look_for_tcltk(BrowserState& state);
