// Test fixture: puts `count` entries of windows that do not exist, named
// NAME1, NAME2, ..., in front of the VimRegistry on the root window of
// $DISPLAY, as Vims killed long ago leave behind. Prints "done".
//   x11-registry-crowd NAME COUNT
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    Window root = RootWindow(display, 0);
    Atom registry = XInternAtom(display, "VimRegistry", False);
    std::string entries;
    long count = std::strtol(argv[2], nullptr, 10);
    for (long i = 1; i <= count; ++i) {
        char entry[128];
        // Ids far above any client's range: no such window.
        std::snprintf(entry, sizeof entry, "%lx %s%ld", 0x7f000000ul + i, argv[1], i);
        entries += entry;
        entries += '\0';
    }
    Atom type = None;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* bytes = nullptr;
    if (XGetWindowProperty(display, root, registry, 0, 1 << 22, False, XA_STRING, &type,
                           &format, &length, &after, &bytes) == Success &&
        type == XA_STRING && format == 8)
        entries.append(reinterpret_cast<char*>(bytes), length);
    if (bytes != nullptr) XFree(bytes);
    XChangeProperty(display, root, registry, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(entries.data()),
                    static_cast<int>(entries.size()));
    XSync(display, False);
    XCloseDisplay(display);
    std::puts("done");
    return 0;
}
