#include "vimremote/server_search.h"

#include <cstring>

#include "vimremote/message_window.h"
#include "vimremote/remote_kinds.h"

struct ServerSearch {
    window_handle found;
    const char* wanted_name;
};

static int ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b)
        if (ascii_lower(static_cast<unsigned char>(*a)) !=
            ascii_lower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Only 12 characters of the class name are read, so a longer class that
// begins with "VIM_MESSAGES" counts too. The library's own windows are
// skipped before their title is read. Windows without a title never match.
static bool enum_server_window(window_handle window, void* context) {
    ServerSearch* search = static_cast<ServerSearch*>(context);
    char class_name[13] = {};
    if (window_class_name(window, class_name, sizeof class_name) != 12 ||
        std::memcmp(class_name, VIM_CLASS_NAME, 13) != 0)
        return true;
    if (is_message_window(window)) return true;
    char title[260] = {};
    if (window_title(window, title, sizeof title) == 0) return true;
    if (!equal_ignoring_case(title, search->wanted_name)) return true;
    search->found = window;
    return false;
}

window_handle find_server_window(const char* name) {
    ServerSearch search = {nullptr, name};
    window_enumerate(enum_server_window, &search);
    return search.found;
}
