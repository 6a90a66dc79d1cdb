// The Object Browser commands 3 to 6, one function each. Run on R's main
// thread. The registry exists from Start to Stop; before or after, they do
// nothing.
#pragma once

// Code 3.
void tessel_browser_refresh_workspace();
// Code 4.
void tessel_browser_refresh_library();
// Code 5: `key` is the node's key.
void tessel_browser_toggle_node(const char* key);
// Code 6: `argument` is a number, 1 or 3 opening all, others closing all;
// above 1 Vim is told to update both trees.
void tessel_browser_toggle_all(const char* argument);
