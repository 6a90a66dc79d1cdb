// The timer of R's event loop on Windows: a timer of the main thread, whose
// WM_TIMER message R's event loop dispatches (at its prompt, during
// Sys.sleep) to the timer procedure. Each setting is a timer of its own,
// killed when it fires or is replaced by a sooner one, so the callback runs
// once per setting; removing the timer kills it before the library can be
// unloaded.
#include "platform/timer_api.h"

#include <windows.h>

namespace {

UINT_PTR timer = 0;
ULONGLONG due = 0;  // when the timer set fires, in GetTickCount64's milliseconds
timer_callback callback = nullptr;

void kill_timer() {
    if (timer != 0) KillTimer(nullptr, timer);
    timer = 0;
}

void CALLBACK on_timer(HWND, UINT, UINT_PTR fired, DWORD) {
    if (fired != timer) {
        KillTimer(nullptr, fired);  // replaced meanwhile
        return;
    }
    kill_timer();
    if (callback != nullptr) callback();
}

}  // namespace

bool timer_install(timer_callback run) {
    callback = run;
    return true;
}

void timer_set(int delay_ms) {
    if (callback == nullptr) return;
    const UINT delay = static_cast<UINT>(delay_ms < 0 ? 0 : delay_ms);
    if (timer != 0 && due <= GetTickCount64() + delay) return;
    kill_timer();
    timer = SetTimer(nullptr, 0, delay, on_timer);
    due = GetTickCount64() + delay;
}

void timer_remove() {
    kill_timer();
    callback = nullptr;
}
