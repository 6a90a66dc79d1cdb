// Enumerating the windows of the directory in creation order, and reading
// their class and title.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/test_transport/window_standin.h"

using namespace standin;

// Ids of the entries "<16 hex digits>.window"; the fixed width makes their
// names sort in creation order.
static std::vector<std::string> window_entries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        // The length test comes first so that name + 16 stays inside the string: 16 digits and the
        // 7 characters of ".window" make 23. Queue and lock entries fail here, as do upper-case
        // digits.
        if (std::strlen(name) == 23 && std::strcmp(name + 16, ".window") == 0 &&
            std::strspn(name, "0123456789abcdef") == 16)
            names.emplace_back(name, 16);
    }
    closedir(listing);
    // readdir promises no order, so creation order comes from this sort alone.
    std::sort(names.begin(), names.end());
    return names;
}

void window_enumerate(window_visitor visit, void* context) {
    std::string directory;
    if (!message_directory(directory)) return;
    // The names are a snapshot: a window created by the visitor is not visited in this pass, and
    // one destroyed meanwhile fails the live check below.
    for (const std::string& name : window_entries(directory)) {
        std::uint64_t id = std::strtoull(name.c_str(), nullptr, 16);
        // Zeroed so that a queue id left at 0 means nothing was learnt from the entry, which then
        // stays in place; only an entry naming a queue is removed as stale.
        WindowInfo info = {};
        if (read_live_window(id, info)) {
            if (!visit(window_of(id), context)) return;
        } else if (info.queue != 0) {
            remove_stale_window(directory, id, info.queue);
        }
    }
}

static int copy_out(const std::string& text, char* out, int size) {
    if (size <= 0) return 0;
    // One byte is kept for the terminator: "window" with size 5 gives "wind" and returns 4.
    std::size_t count = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), count);
    out[count] = 0;
    return static_cast<int>(count);
}

int window_class_name(window_handle window, char* out, int size) {
    WindowInfo info;
    return copy_out(read_live_window(window_id(window), info) ? info.class_name
                                                              : "",
                    out, size);
}

int window_title(window_handle window, char* out, int size) {
    WindowInfo info;
    return copy_out(read_live_window(window_id(window), info) ? info.title : "",
                    out, size);
}
