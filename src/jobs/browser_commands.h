// The Object Browser commands 3 to 6, one function each. Run on R's main
// thread, on the Object Browser's state that Start hands over; before Start
// and after Stop they do nothing.
#pragma once

#include "browser/browser_state.h"
#include "notify/notify_gate.h"

// Start hands the state and the notifier over before the listener starts;
// Stop takes them back (null) once the listener has ended.
void tessel_browser_commands_use(BrowserState* state, Notifier* notifier);

// Code 3.
void tessel_browser_refresh_workspace();
// Code 4.
void tessel_browser_refresh_library();
// Code 5: `key` is the node's key.
void tessel_browser_toggle_node(const char* key);
// Code 6: `argument` is a number, 1 or 3 opening all, others closing all;
// 2 and above 3 also tell Vim to update both trees.
void tessel_browser_toggle_all(const char* argument);

// For the evaluation: whether tcltk is on the search path. While the Object
// Browser is open its refreshes keep that current; otherwise the search
// path is read (and nothing else done).
bool tessel_browser_tcltk_conflict();
