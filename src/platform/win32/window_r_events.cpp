// R on Windows dispatches the main thread's window messages in its own event
// loop, so the message window needs no hookup.
#include "platform/window_api.h"

void window_events_attach() {}
void window_events_detach() {}
