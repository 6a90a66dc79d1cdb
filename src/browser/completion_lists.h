// Completion lists for the packages of a search path not met before, and the
// library names file that lists the packages done. Main thread only.
#pragma once

#include <Rinternals.h>

#include "browser/browser_state.h"
#include "core/link_settings.h"

// Has the package's R side build the completion list of every package of
// `view` not yet in `state.completed`, records them there (a failing build
// too), and rewrites the library names file. False when that file could not
// be written (the message is printed).
bool tessel_complete_packages(const LinkSettings& settings, BrowserState& state,
                              const SearchPathView& view);

// .Call entry for the R side's completion lists: writes the one string
// `text` byte for byte as the whole file `path`, as every exchange file is
// written (a 0600 temporary renamed over it). TRUE when written, FALSE when
// it was not or the arguments are not one string each.
extern "C" SEXP tessel_write_exchange_text(SEXP path, SEXP text);
