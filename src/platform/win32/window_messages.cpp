// Synchronous copy-data sends and the calling thread's message queue.
#include <windows.h>

#include "platform/window_api.h"

// SMTO_ABORTIFHUNG gives up at once on a window that Windows counts as hung.
// SMTO_BLOCK keeps the calling thread from handling the messages sent to it
// meanwhile; a server that answers during the send needs them handled.
SendResult window_send_copydata(window_handle target, window_handle sender,
                                const CopyData& message, int timeout_ms,
                                WhileSending while_sending) {
    COPYDATASTRUCT copy = {message.kind, message.size,
                           const_cast<void*>(message.data)};
    UINT flags = SMTO_ABORTIFHUNG |
                 (while_sending == WhileSending::serve_nothing ? SMTO_BLOCK : SMTO_NORMAL);
    DWORD_PTR answer = 0;
    SetLastError(ERROR_SUCCESS);
    if (SendMessageTimeoutA(static_cast<HWND>(target), WM_COPYDATA,
                            reinterpret_cast<WPARAM>(sender),
                            reinterpret_cast<LPARAM>(&copy), flags,
                            static_cast<UINT>(timeout_ms < 0 ? 0 : timeout_ms),
                            &answer) != 0)
        return {SendEnd::answered, static_cast<std::intptr_t>(answer)};
    // A hung window fails without a wait; to the caller that is a timeout too.
    if (!IsWindow(static_cast<HWND>(target))) return {SendEnd::no_window, 0};
    return {SendEnd::timed_out, 0};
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
