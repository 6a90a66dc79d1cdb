// The library tree file: the packages on R's search path and, under each
// open package, its objects. Rewritten when the search path's length
// changed. Main thread only.
#pragma once

void tessel_write_library_tree();
