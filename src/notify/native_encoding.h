// R's native encoding, which the Vim client announces for texts that are
// not ASCII.
#pragma once

// Reads R's native encoding (R's l10n_info()) and hands its name, as Vim
// spells it, to the Vim client. Runs on R's main thread, at start.
void tessel_announce_native_encoding();
