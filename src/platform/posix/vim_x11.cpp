// Vim's X11 client-server protocol. The registry is the property
// "VimRegistry" on the root window of screen 0, entries "<hex window>
// <NAME>\0"; a live server's window carries the property "Vim". A request is
// appended to the property "Comm" of the server's window; Vim appends its
// reply, matched by serial, to "Comm" of the client's own window.
//
// libX11 is loaded at run time, so the library loads where it is missing;
// its headers are needed at build time only. Xlib ends the process when a
// display connection breaks, unless its I/O error handler does not return:
// every use installs handlers of its own and restores the previous ones (R's
// X11 device has its own), and a broken connection is abandoned.
#include "platform/posix/vim_protocols.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace vimclient {

namespace {

// Present in libX11 1.8 and later: with it the I/O error handler may return.
typedef void (*IOErrorExit)(Display*, void*);
typedef void (*SetIOErrorExit)(Display*, IOErrorExit, void*);

struct Xlib {
    decltype(&XOpenDisplay) open_display;
    decltype(&XCloseDisplay) close_display;
    decltype(&XRootWindow) root_window;
    decltype(&XInternAtom) intern_atom;
    decltype(&XGetWindowProperty) get_property;
    decltype(&XChangeProperty) change_property;
    decltype(&XSync) sync;
    decltype(&XFree) free;
    decltype(&XCreateSimpleWindow) create_window;
    decltype(&XSelectInput) select_input;
    decltype(&XSetErrorHandler) set_error_handler;
    decltype(&XSetIOErrorHandler) set_io_error_handler;
    decltype(&XConnectionNumber) connection_number;
    decltype(&XPending) pending;
    decltype(&XNextEvent) next_event;
    SetIOErrorExit set_io_error_exit;  // may be null
};

constexpr std::size_t comm_limit = 400000;

Xlib x;
bool load_tried = false;
bool loaded = false;

Display* display = nullptr;
Window own_window = 0;
Atom registry_atom, comm_atom, vim_atom;
unsigned int last_serial = 0;

bool x_error = false;
bool display_lost = false;
sigjmp_buf escape;

template <typename T>
bool resolve(void* library, const char* name, T& out) {
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

bool load_xlib() {
    if (load_tried) return loaded;
    load_tried = true;
    void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) lib = dlopen("libX11.so", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return false;
    loaded = resolve(lib, "XOpenDisplay", x.open_display) &&
             resolve(lib, "XCloseDisplay", x.close_display) &&
             resolve(lib, "XRootWindow", x.root_window) &&
             resolve(lib, "XInternAtom", x.intern_atom) &&
             resolve(lib, "XGetWindowProperty", x.get_property) &&
             resolve(lib, "XChangeProperty", x.change_property) &&
             resolve(lib, "XSync", x.sync) && resolve(lib, "XFree", x.free) &&
             resolve(lib, "XCreateSimpleWindow", x.create_window) &&
             resolve(lib, "XSelectInput", x.select_input) &&
             resolve(lib, "XSetErrorHandler", x.set_error_handler) &&
             resolve(lib, "XSetIOErrorHandler", x.set_io_error_handler) &&
             resolve(lib, "XConnectionNumber", x.connection_number) &&
             resolve(lib, "XPending", x.pending) &&
             resolve(lib, "XNextEvent", x.next_event);
    resolve(lib, "XSetIOErrorExitHandler", x.set_io_error_exit);
    return loaded;
}

int note_error(Display*, XErrorEvent*) {
    x_error = true;
    return 0;
}

void keep_running(Display*, void*) {}

// The connection broke. With libX11 1.8 Xlib returns to its caller after
// this; before that it would exit, so the handler leaves the Xlib call.
int note_io_error(Display*) {
    display_lost = true;
    if (x.set_io_error_exit == nullptr) siglongjmp(escape, 1);
    return 0;
}

// Runs `work` with our handlers, restoring the previous ones afterwards.
// The work and what it calls keep no object with a destructor, since a
// broken connection may leave them by a jump. False when the display broke.
// Xlib writes without MSG_NOSIGNAL, so SIGPIPE is held back meanwhile (R's
// own handler for it would raise an R error inside Xlib) and dropped after.
bool guarded(void (*work)(void*), void* context) {
    sigset_t pipe_only, previous_mask;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_mask);
    XErrorHandler previous_error = x.set_error_handler(note_error);
    XIOErrorHandler previous_io = x.set_io_error_handler(note_io_error);
    if (sigsetjmp(escape, 0) == 0) work(context);
    x.set_error_handler(previous_error);
    x.set_io_error_handler(previous_io);
    const timespec no_wait = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (!display_lost) return true;
    // A connection left by a jump is abandoned as it is.
    if (x.set_io_error_exit != nullptr) x.close_display(display);
    display = nullptr;
    own_window = 0;
    display_lost = false;
    return false;
}

void open_display(void* opened) {
    display = x.open_display(nullptr);
    if (display == nullptr) return;
    if (x.set_io_error_exit != nullptr)
        x.set_io_error_exit(display, keep_running, nullptr);
    registry_atom = x.intern_atom(display, "VimRegistry", False);
    comm_atom = x.intern_atom(display, "Comm", False);
    vim_atom = x.intern_atom(display, "Vim", False);
    Window root = x.root_window(display, 0);
    own_window = x.create_window(display, root, 0, 0, 1, 1, 0, 0, 0);
    x.select_input(display, own_window, PropertyChangeMask);
    x_error = false;
    x.sync(display, False);
    *static_cast<bool*>(opened) = !x_error;
}

bool have_display() {
    if (display != nullptr) return true;
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == 0 || !load_xlib()) return false;
    bool opened = false;
    if (!guarded(open_display, &opened)) return false;
    if (opened) return true;
    if (display != nullptr) x.close_display(display);
    display = nullptr;
    return false;
}

// A property's bytes (Xlib's copy, released with x.free), or null.
unsigned char* read_property(Window window, Atom property, bool remove,
                             unsigned long& length) {
    Atom type = None;
    int format = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    length = 0;
    x_error = false;
    int status = x.get_property(display, window, property, 0, 100000, remove,
                                XA_STRING, &type, &format, &length, &after, &bytes);
    if (status != Success || x_error || type != XA_STRING || format != 8) {
        if (bytes != nullptr) x.free(bytes);
        length = 0;
        return nullptr;
    }
    return bytes;
}

bool is_live_server(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* bytes = nullptr;
    x_error = false;
    int status = x.get_property(display, window, vim_atom, 0, 0, False,
                                AnyPropertyType, &type, &format, &length,
                                &after, &bytes);
    if (bytes != nullptr) x.free(bytes);
    return status == Success && !x_error && type != None;
}

struct Search {
    const char* name;
    Window window;
    std::string registered;
};

bool name_plus_digits(const char* entry, const char* name) {
    std::size_t n = std::strlen(name);
    if (strncasecmp(entry, name, n) != 0 || entry[n] == 0) return false;
    for (const char* p = entry + n; *p != 0; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// Pass 0: the name itself (case-insensitive); pass 1: the name plus digits.
void search_registry(void* context) {
    Search* search = static_cast<Search*>(context);
    unsigned long length = 0;
    unsigned char* registry =
        read_property(x.root_window(display, 0), registry_atom, false, length);
    if (registry == nullptr) return;
    for (int pass = 0; pass < 2 && search->window == 0; ++pass) {
        for (unsigned long at = 0; at < length && search->window == 0;) {
            const char* entry = reinterpret_cast<const char*>(registry + at);
            std::size_t size = strnlen(entry, length - at);
            char* name_at = nullptr;
            unsigned long window = std::strtoul(entry, &name_at, 16);
            if (size < length - at && name_at != entry && *name_at == ' ') {
                const char* name = name_at + 1;
                bool match = pass == 0 ? strcasecmp(name, search->name) == 0
                                       : name_plus_digits(name, search->name);
                if (match && is_live_server(window)) {
                    search->window = window;
                    search->registered = name;
                }
            }
            at += size + 1;
        }
    }
    x.free(registry);
}

struct Exchange {
    Window server;
    const char* request;
    std::size_t request_size;
    unsigned int serial;
    long long deadline;
    bool delivered;
    bool answered;
    bool error;
    std::string text;
};

// Reads our window's Comm (and empties it) and takes the reply to `serial`
// from it: "\0r\0-E enc\0-s serial\0-r result\0", "-c 1\0" on error.
void take_reply(Exchange& exchange) {
    unsigned long length = 0;
    unsigned char* bytes = read_property(own_window, comm_atom, true, length);
    if (bytes == nullptr) return;
    const char* end = reinterpret_cast<const char*>(bytes) + length;
    const char* p = reinterpret_cast<const char*>(bytes);
    while (p < end) {
        std::size_t size = strnlen(p, static_cast<std::size_t>(end - p));
        bool reply = size == 1 && p[0] == 'r';
        p += size + 1;
        if (!reply) continue;
        const char* result = "";
        bool serial_matches = false, error = false;
        while (p < end && p[0] == '-') {
            size = strnlen(p, static_cast<std::size_t>(end - p));
            if (size >= 3 && p[2] == ' ') {
                if (p[1] == 's')
                    serial_matches = std::strtoul(p + 3, nullptr, 10) == exchange.serial;
                else if (p[1] == 'r')
                    result = p + 3;
                else if (p[1] == 'c')
                    error = std::strtol(p + 3, nullptr, 10) != 0;
            }
            p += size + 1;
        }
        if (serial_matches && !exchange.answered) {
            exchange.answered = true;
            exchange.error = error;
            exchange.text = result;
        }
    }
    x.free(bytes);
}

// Whether the queued events tell of a new value of our window's Comm.
bool comm_changed() {
    bool changed = false;
    XEvent event;
    while (x.pending(display) > 0) {
        x.next_event(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == own_window &&
            event.xproperty.atom == comm_atom &&
            event.xproperty.state == PropertyNewValue)
            changed = true;
    }
    return changed;
}

// Replies to earlier requests that come meanwhile are read and dropped.
void send_and_collect(void* context) {
    Exchange& exchange = *static_cast<Exchange*>(context);
    x_error = false;
    x.change_property(display, exchange.server, comm_atom, XA_STRING, 8,
                      PropModeAppend,
                      reinterpret_cast<const unsigned char*>(exchange.request),
                      static_cast<int>(exchange.request_size));
    x.sync(display, False);
    if (x_error) return;
    exchange.delivered = true;
    int fd = x.connection_number(display);
    for (;;) {
        if (comm_changed()) take_reply(exchange);
        if (exchange.answered || display_lost) return;
        long long left = exchange.deadline - now_ms();
        if (left <= 0) return;
        pollfd wait = {fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left));
    }
}

}  // namespace

X11Lookup x11_find_server(const char* name, const Deadline&,
                          unsigned long& window, std::string& registered) {
    if (!have_display()) return X11Lookup::absent;
    Search search{name, 0, {}};
    if (!guarded(search_registry, &search) || search.window == 0)
        return X11Lookup::absent;
    window = search.window;
    registered = search.registered;
    return X11Lookup::found;
}

Outcome x11_request(unsigned long window, const std::string& registered,
                    const char* expression, const Deadline& deadline) {
    int wait_ms = deadline.answer_left_ms();
    Outcome answer;
    // Vim reads at most 400,000 bytes of Comm; a longer request would jam
    // its client-server until it restarts.
    if (std::strlen(expression) > comm_limit - 512 || !have_display())
        return answer;
    unsigned int serial = ++last_serial;
    char back[64];
    std::snprintf(back, sizeof back, "-r %lx %u", static_cast<unsigned long>(own_window),
                  serial);
    std::string request("\0c\0-n ", 6);
    request += registered;
    request.append("\0-E utf-8\0-s ", 13);
    request += expression;
    request += '\0';
    request += back;
    request += '\0';
    Exchange exchange = {window, request.data(), request.size(), serial,
                         now_ms() + wait_ms, false, false, false, {}};
    guarded(send_and_collect, &exchange);
    if (!exchange.delivered) return answer;
    if (!exchange.answered)
        answer.delivery = Delivery::unanswered;
    else
        answer.delivery = exchange.error ? Delivery::error_answer : Delivery::answered;
    answer.text = exchange.text;
    return answer;
}

void x11_close() {
    if (display != nullptr) x.close_display(display);
    display = nullptr;
    own_window = 0;
}

}  // namespace vimclient

#else  // built without the X11 headers: no X11 servers

namespace vimclient {

X11Lookup x11_find_server(const char*, const Deadline&, unsigned long&,
                          std::string&) {
    return X11Lookup::absent;
}

Outcome x11_request(unsigned long, const std::string&, const char*,
                    const Deadline&) {
    return Outcome();
}

void x11_close() {}

}  // namespace vimclient

#endif
