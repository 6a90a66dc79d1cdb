// Evaluates R code sent by Vim and writes its value, reduced to one line, to
// the evaluation reply file. Runs on R's main thread.
// `browser` tells whether tcltk is on the search path, which refuses it;
// `reply_file` is the file kept open from one evaluation to the next.
#pragma once

#include "browser/browser_state.h"
#include "jobs/reply_file.h"

void tessel_evaluate(const char* code, BrowserState& browser, ReplyFile& reply_file);
