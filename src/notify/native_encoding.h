// R's native encoding, which the Vim client announces for texts that are
// not ASCII.
#pragma once

#include <string>

// R's native encoding (R's l10n_info()) as Vim spells it: "utf-8", "cpN",
// "latin1" or the codeset in lower case; empty when R cannot tell. Runs on
// R's main thread, at start.
std::string tessel_native_encoding();
