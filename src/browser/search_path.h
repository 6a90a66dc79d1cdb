// The search-path scan: the package entries of R's search path, the tcltk
// test, completion lists for packages met for the first time, the library
// names file and the editor's notification. Main thread only.
#pragma once

// Returns the search path's length; does a full pass only when it differs
// from `search_count`.
int tessel_scan_search_path();

// True while Start's package tables exist, which Start makes only with an
// exchange directory: the trees can then be written.
bool tessel_package_tables_ready();
