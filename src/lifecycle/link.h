// The running link's own objects, which Start makes and Stop releases. R's
// callbacks reach them through this one pointer.
#pragma once

#include <string>

#include "browser/browser_state.h"
#include "notify/notify_gate.h"

struct Link {
    // The Object Browser's state.
    BrowserState browser;
    // The path of the session key's file while Start's key is in it, else
    // empty.
    std::string key_file;
};

// The link while it runs with an exchange directory and a listener; null
// before Start, after Stop, and without them.
Link* tessel_link();

// The notifier from the Start that set the transport up (one with an
// exchange directory, also when the listener could not start) to Stop; null
// otherwise. It outlives the Link of a Start whose listener failed, which
// the health check and tessel:::vim_notify() still use.
Notifier* tessel_notifier();
