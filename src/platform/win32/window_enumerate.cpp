// Enumerating top-level windows and reading their class and title.
#include <windows.h>

#include <cstring>

#include "platform/window_api.h"

struct Enumeration {
    window_visitor visit;
    void* context;
};

static BOOL CALLBACK visit_window(HWND window, LPARAM lparam) {
    Enumeration* enumeration = reinterpret_cast<Enumeration*>(lparam);
    return enumeration->visit(window, enumeration->context) ? TRUE : FALSE;
}

void window_enumerate(window_visitor visit, void* context) {
    Enumeration enumeration = {visit, context};
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&enumeration));
}

int window_class_name(window_handle window, char* out, int size) {
    return GetClassNameA(static_cast<HWND>(window), out, size);
}

// InternalGetWindowText reads the title that the system keeps, where
// GetWindowTextA would send WM_GETTEXT to a window of this process and wait
// until its thread, which may have stopped taking messages, answers. The
// title is handed out in the ANSI code page, as GetWindowTextA does.
int window_title(window_handle window, char* out, int size) {
    if (size <= 0) return 0;
    wchar_t title[260] = {};
    char bytes[sizeof title * 2] = {};
    int length = InternalGetWindowText(static_cast<HWND>(window), title, 260);
    int converted = length <= 0 ? 0
                                : WideCharToMultiByte(CP_ACP, 0, title, length, bytes,
                                                      static_cast<int>(sizeof bytes), nullptr, nullptr);
    int copied = converted < size - 1 ? converted : size - 1;
    std::memcpy(out, bytes, static_cast<std::size_t>(copied));
    out[copied] = 0;
    return copied;
}
