// The POSIX test builds' added transport: the window-message client on the
// window stand-in, chosen while TESSEL_MSG_DIR names the stand-in's message
// directory. Only the test builds compile this file (src/Makevars); it
// registers the transport as the library loads.
#include "core/added_transport.h"
#include "platform/test_transport/standin_transport.h"
#include "platform/window_api.h"
#include "vimremote/vimremote.h"

namespace {

std::unique_ptr<Transport> chosen_standin(BoundaryCall boundary) {
    if (!window_standin_selected()) return nullptr;
    // The message window's procedure runs from R's event loop.
    window_set_boundary(boundary);
    return window_message_transport();
}

[[maybe_unused]] const bool registered = (added_transport() = chosen_standin, true);

}  // namespace
