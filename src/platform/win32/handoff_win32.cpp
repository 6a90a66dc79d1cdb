// Waking R's main thread on Windows: a hidden message-only window that the
// main thread owns. handoff_wake posts it a message from any thread; R's
// event loop, which dispatches the main thread's messages while R is idle
// and now and then while it computes, hands the message to the window
// procedure, which calls the callback on the main thread.
//
// The callback starts a job only when R is at top level. While a job is left
// waiting, a timer on the window calls the callback again every RETRY_MS, so
// the job starts as soon as R is back at its prompt.
//
// The class belongs to this library's module and is unregistered when the
// hand-off is removed, so a library loaded again registers a class that
// points at its own, live window procedure.
#include "platform/handoff_api.h"

#include <windows.h>

#include <atomic>

#include "listener/main_thread_jobs.h"

namespace {

constexpr const char* CLASS_NAME = "tessel_handoff";
constexpr UINT WAKE_MESSAGE = WM_APP + 1;
constexpr UINT_PTR RETRY_TIMER = 1;
constexpr UINT RETRY_MS = 50;

std::atomic<HWND> window{nullptr};
main_thread_callback callback = nullptr;
// At most one wake message is in the queue at a time.
std::atomic<bool> wake_pending{false};

HINSTANCE this_module() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&window), &module);
    return module;
}

void run_callback(HWND self) {
    if (callback != nullptr) callback();
    if (window.load() != self) return;  // the callback removed the hand-off
    if (tessel_jobs_pending())
        SetTimer(self, RETRY_TIMER, RETRY_MS, nullptr);
    else
        KillTimer(self, RETRY_TIMER);
}

LRESULT CALLBACK handoff_window_proc(HWND self, UINT message, WPARAM wparam,
                                     LPARAM lparam) {
    if (message == WAKE_MESSAGE ||
        (message == WM_TIMER && wparam == RETRY_TIMER)) {
        run_callback(self);
        return 0;
    }
    return DefWindowProcA(self, message, wparam, lparam);
}

bool register_class(HINSTANCE module) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = handoff_window_proc;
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

bool handoff_install(main_thread_callback run) {
    if (window.load() != nullptr) return true;
    HINSTANCE module = this_module();
    if (!register_class(module)) return false;
    HWND created = CreateWindowExA(0, CLASS_NAME, "", 0, 0, 0, 0, 0,
                                   HWND_MESSAGE, nullptr, module, nullptr);
    if (created == nullptr) {
        UnregisterClassA(CLASS_NAME, module);
        return false;
    }
    callback = run;
    window = created;
    return true;
}

void handoff_remove() {
    HWND old = window.exchange(nullptr);
    if (old != nullptr) {
        DestroyWindow(old);  // drops its queued messages and its timer
        UnregisterClassA(CLASS_NAME, this_module());
    }
    callback = nullptr;
    wake_pending = false;
}

void handoff_wake() {
    HWND target = window.load();
    if (target == nullptr || wake_pending.exchange(true)) return;
    if (!PostMessageA(target, WAKE_MESSAGE, 0, 0)) wake_pending = false;
}

void handoff_consume() { wake_pending = false; }
