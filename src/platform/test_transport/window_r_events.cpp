// R's event loop serves the main thread's windows: an input handler on the
// thread's queue socket handles every waiting message while R is idle (at
// its prompt, during Sys.sleep).
#include <R_ext/eventloop.h>

#include "platform/test_transport/window_standin.h"

// Identifies the handler among R's input handlers.
constexpr int queue_activity = 31;

static InputHandler* queue_handler = nullptr;
static int watched_fd = -1;

// R's event loop calls this: the drain runs inside the handlers' boundary.
static void on_queue_input(void*) {
    window_boundary boundary = standin::handler_boundary();
    if (boundary == nullptr)
        window_drain_queue();
    else
        boundary([](void*) { window_drain_queue(); }, nullptr);
}

void window_events_detach() {
    if (queue_handler != nullptr) removeInputHandler(&R_InputHandlers, queue_handler);
    queue_handler = nullptr;
    watched_fd = -1;
}

void window_events_attach() {
    int fd = standin::thread_queue_fd();
    if (fd == watched_fd) return;
    window_events_detach();
    if (fd < 0) return;
    queue_handler = addInputHandler(R_InputHandlers, fd, on_queue_input, queue_activity);
    watched_fd = fd;
}
