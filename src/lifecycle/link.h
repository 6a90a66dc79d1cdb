// The running link's own objects, which Start makes and Stop releases. R's
// callbacks reach them through this one pointer.
#pragma once

#include <string>

#include "browser/browser_state.h"

// The Object Browser's state while the link runs with an exchange
// directory; null before Start, after Stop, and without one.
BrowserState* tessel_link_browser();
// The path of the session key's file while Start's key is in it, else
// empty.
const std::string& tessel_link_key_file();
