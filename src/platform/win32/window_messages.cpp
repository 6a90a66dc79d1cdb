// Synchronous copy-data sends and the calling thread's message queue.
#include <windows.h>

#include "platform/window_api.h"

std::intptr_t window_send_copydata(window_handle target, window_handle sender,
                                   const CopyData& message) {
    COPYDATASTRUCT copy = {message.kind, message.size,
                           const_cast<void*>(message.data)};
    return SendMessageA(static_cast<HWND>(target), WM_COPYDATA,
                        reinterpret_cast<WPARAM>(sender),
                        reinterpret_cast<LPARAM>(&copy));
}

void window_wait_input(int timeout_ms) {
    MsgWaitForMultipleObjects(0, nullptr, TRUE,
                              static_cast<DWORD>(timeout_ms), QS_ALLINPUT);
}

void window_drain_queue() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
