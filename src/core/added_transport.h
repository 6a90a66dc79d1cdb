// A transport that a build adds beside the platform's own, which Start
// takes in its place while it is chosen. The POSIX test builds add the
// window-message client on the window stand-in, which registers itself as
// the library loads (vimremote/standin_registration.cpp); the product adds
// none.
#pragma once

#include <memory>

#include "core/transport_api.h"

// Runs body(context) inside the caller's boundary; false when it failed
// there (the window layer's window_boundary).
using BoundaryCall = bool (*)(void (*body)(void*), void* context);

// A new added transport while it is chosen, having made `boundary` the one
// inside which what it runs from R's event loop runs; null otherwise.
using AddedTransport = std::unique_ptr<Transport> (*)(BoundaryCall boundary);

// The maker of the one added transport, or null: set while the library
// loads, before any Start reads it, and never changed after.
inline AddedTransport& added_transport() {
    static AddedTransport added = nullptr;
    return added;
}
