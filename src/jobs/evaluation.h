// Evaluates R code sent by Vim and writes its value, reduced to one line, to
// the evaluation reply file. Runs on R's main thread.
#pragma once

void tessel_evaluate(const char* code);
