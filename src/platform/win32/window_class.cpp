// Windows of the Vim client on user32: class registration, creation,
// destruction.
//
// The class's own procedure is DefWindowProcA, and each window is bound to
// window_proc right after it is made. A class outlives the module that
// registered it (it belongs to the process's main module), so a library
// loaded a second time finds the class of its first load; since that class
// never points into the library, its windows still route to live code.
#include <windows.h>

#include <cstdint>

#include "platform/window_api.h"

static window_boundary handler_boundary = nullptr;

void window_set_boundary(window_boundary boundary) { handler_boundary = boundary; }

static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) {
    if (message != WM_COPYDATA)
        return DefWindowProcA(window, message, wparam, lparam);
    copydata_handler handler = reinterpret_cast<copydata_handler>(
        GetWindowLongPtrA(window, GWLP_USERDATA));
    const COPYDATASTRUCT* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (handler == nullptr || copy == nullptr) return 0;
    CopyData data = {copy->dwData, copy->cbData, copy->lpData};
    return window_call_handler(handler_boundary, handler, window,
                               reinterpret_cast<window_handle>(wparam), data);
}

void window_register_class(const char* class_name) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = class_name;
    RegisterClassA(&window_class);
}

window_handle window_create(const char* class_name, const char* title,
                            copydata_handler handler) {
    const DWORD style = WS_POPUPWINDOW | WS_DLGFRAME;  // 0x80C80000, hidden
    HWND window = CreateWindowExA(0, class_name, title, style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(handler));
    SetWindowLongPtrA(window, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(window_proc));
    return window;
}

void window_destroy(window_handle window) {
    DestroyWindow(static_cast<HWND>(window));
}

// The procedure of another process's window reads as 0 at no cost; the
// process is asked for only when the procedure is ours.
copydata_handler window_handler(window_handle window) {
    HWND handle = static_cast<HWND>(window);
    if (GetWindowLongPtrA(handle, GWLP_WNDPROC) !=
        reinterpret_cast<LONG_PTR>(window_proc))
        return nullptr;
    DWORD process = 0;
    GetWindowThreadProcessId(handle, &process);
    if (process != GetCurrentProcessId()) return nullptr;
    return reinterpret_cast<copydata_handler>(
        GetWindowLongPtrA(handle, GWLP_USERDATA));
}

// 64-bit Windows keeps window handles 32 bits wide, sign-extended, and
// user32 reads only their low half: a value with other high bits is no
// window, even when its low half names one.
bool window_is_window(window_handle window) {
    std::intptr_t value = reinterpret_cast<std::intptr_t>(window);
    if (value != static_cast<std::int32_t>(value)) return false;
    return IsWindow(static_cast<HWND>(window)) != 0;
}
