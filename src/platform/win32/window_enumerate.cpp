// Enumerating top-level windows and reading their class and title.
#include <windows.h>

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

int window_title(window_handle window, char* out, int size) {
    return GetWindowTextA(static_cast<HWND>(window), out, size);
}
