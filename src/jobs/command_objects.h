// What the commands that R's main thread runs for a datagram work on: the
// running link's objects, which the command runner passes to each command.
#pragma once

#include <memory>

#include "browser/browser_state.h"
#include "jobs/reply_file.h"
#include "notify/notify_gate.h"

struct CommandObjects {
    BrowserState& browser;
    // Shared with the link, which closes it at Stop: a Stop inside the
    // evaluation (R code that detaches the package) releases the link, and
    // the evaluation still writes its line through it.
    std::shared_ptr<ReplyFile> reply_file;
    // What tells Vim, null when Start set no transport up.
    Notifier* notifier;
};
