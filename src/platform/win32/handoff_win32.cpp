// Waking R's main thread on Windows: a hidden message-only window that the
// main thread owns. handoff_wake posts it a message from any thread; R's
// event loop, which dispatches the main thread's messages while R is idle
// and now and then while it computes, hands the message to the window
// procedure, which calls the callback on the main thread. The callback and
// its context are kept in the window's extra bytes.
//
// The callback starts a job only when R is at top level; the listener wakes
// it again while a job is left waiting (main_thread_jobs.cpp).
//
// The class belongs to this library's module and is unregistered when the
// hand-off is removed, so a library loaded again registers a class that
// points at its own, live window procedure.
#include "platform/handoff_api.h"

#include <windows.h>

#include <atomic>

namespace {

constexpr const char* CLASS_NAME = "tessel_handoff";
constexpr UINT WAKE_MESSAGE = WM_APP + 1;

constexpr int CALLBACK_SLOT = 0;
constexpr int CONTEXT_SLOT = sizeof(LONG_PTR);
std::atomic<HWND> window{nullptr};
// At most one wake message is in the queue at a time.
std::atomic<bool> wake_pending{false};

HINSTANCE this_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&window), &module);
    return module;
}

LRESULT CALLBACK handoff_window_proc(HWND self, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    if (message == WAKE_MESSAGE) {
        auto run = reinterpret_cast<main_thread_callback>(GetWindowLongPtrA(self, CALLBACK_SLOT));
        if (run != nullptr) run(reinterpret_cast<void*>(GetWindowLongPtrA(self, CONTEXT_SLOT)));
        return 0;
    }
    return DefWindowProcA(self, message, wparam, lparam);
}

bool register_class(HINSTANCE module) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = handoff_window_proc;
    window_class.cbWndExtra = 2 * sizeof(LONG_PTR);
    window_class.hInstance = module;
    window_class.lpszClassName = CLASS_NAME;
    if (RegisterClassA(&window_class) != 0) return true;
    if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    // Left behind by an earlier load at the same address: its procedure may
    // be gone, so register the class anew.
    UnregisterClassA(CLASS_NAME, module);
    return RegisterClassA(&window_class) != 0;
}

}  // namespace

bool handoff_install(main_thread_callback run, void* context) {
    if (window.load() != nullptr) return true;
    HINSTANCE module = this_module();
    if (!register_class(module)) return false;
    HWND created = CreateWindowExA(0, CLASS_NAME, "", 0, 0, 0, 0, 0,
                                   HWND_MESSAGE, nullptr, module, nullptr);
    if (created == nullptr) {
        UnregisterClassA(CLASS_NAME, module);
        return false;
    }
    SetWindowLongPtrA(created, CALLBACK_SLOT, reinterpret_cast<LONG_PTR>(run));
    SetWindowLongPtrA(created, CONTEXT_SLOT, reinterpret_cast<LONG_PTR>(context));
    window = created;
    return true;
}

void handoff_remove() {
    HWND old = window.exchange(nullptr);
    if (old != nullptr) {
        DestroyWindow(old);  // drops its queued messages
        UnregisterClassA(CLASS_NAME, this_module());
    }
    wake_pending = false;
}

void handoff_wake() {
    HWND target = window.load();
    if (target == nullptr || wake_pending.exchange(true)) return;
    if (!PostMessageA(target, WAKE_MESSAGE, 0, 0)) wake_pending = false;
}

void handoff_consume() { wake_pending = false; }
