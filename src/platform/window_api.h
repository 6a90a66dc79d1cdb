// The window operations that the Vim client needs: top-level windows that
// exchange copy-data messages. Win32 provides them with user32; POSIX test
// builds with a stand-in built on Unix-domain sockets that keeps the same
// semantics, a test transport (platform/test_transport/window_standin.h).
//
// A window belongs to the thread that created it. Its handler runs only on
// that thread: while the thread drains its queue, and while it waits inside
// its own window_send_copydata (unless that send serves nothing).
#pragma once

#include <cstdint>

typedef void* window_handle;  // HWND on Windows

// One copy-data message (COPYDATASTRUCT). `data` may be null; `size` bytes
// of it are readable otherwise.
struct CopyData {
    std::uintptr_t kind;  // dwData
    std::uint32_t size;   // cbData
    const void* data;     // lpData
};

// Answers one copy-data message sent to `self` by `sender`; the answer is the
// result of the sender's window_send_copydata.
typedef std::intptr_t (*copydata_handler)(window_handle self,
                                          window_handle sender,
                                          const CopyData& message);

// Runs body(context) inside the caller's boundary, where a failure of the
// body ends; false when it failed. The library passes R's boundary
// (core/r_boundary.h), since a handler runs from R's event loop.
typedef bool (*window_boundary)(void (*body)(void*), void* context);

// From now on every handler of the process's windows runs inside `boundary`,
// and a handler that fails there answers 0; null runs handlers as they are.
void window_set_boundary(window_boundary boundary);

// How the platforms call a handler: inside `boundary` when there is one.
inline std::intptr_t window_call_handler(window_boundary boundary, copydata_handler handler,
                                         window_handle self, window_handle sender,
                                         const CopyData& message) {
    if (boundary == nullptr) return handler(self, sender, message);
    struct Call {
        copydata_handler handler;
        window_handle self, sender;
        const CopyData& message;
        std::intptr_t answer;
    } call = {handler, self, sender, message, 0};
    auto body = [](void* data) {
        Call& c = *static_cast<Call*>(data);
        c.answer = c.handler(c.self, c.sender, c.message);
    };
    return boundary(body, &call) ? call.answer : 0;
}

// Registers a window class of the calling process. Registering a name that
// is registered already is not an error.
void window_register_class(const char* class_name);

// Why the calling process can make no window at all, or null when nothing
// stands in the way (the POSIX stand-in refuses a message directory that is
// not private to the user).
const char* window_setup_problem();

// Creates a hidden top-level window of a registered class, owned by the
// calling thread; null on failure.
window_handle window_create(const char* class_name, const char* title,
                            copydata_handler handler);
void window_destroy(window_handle window);
bool window_is_window(window_handle window);
// Whether the process that owns `window` runs as the calling process's user;
// false when that cannot be read.
bool window_is_own_users(window_handle window);
// The handler of a window that window_create made in the calling process,
// whichever thread owns it; null for any other window. Nothing it reads
// waits for the window's owner.
copydata_handler window_handler(window_handle window);

// Calls `visit` for each top-level window in the platform's order (creation
// order on POSIX) until it returns false.
typedef bool (*window_visitor)(window_handle window, void* context);
void window_enumerate(window_visitor visit, void* context);

// GetClassNameA / GetWindowTextA: copy at most size - 1 characters and a
// terminating zero; return the number of characters copied. Reading a title
// sends nothing to the window, so a window whose thread takes no messages
// cannot hold the reader.
int window_class_name(window_handle window, char* out, int size);
int window_title(window_handle window, char* out, int size);

// How one send ended: the receiver answered (`answer`, where 0 is its
// refusal), or there was no window to deliver to, or no answer came within
// the time.
enum class SendEnd { answered, no_window, timed_out };
struct SendResult {
    SendEnd end;
    std::intptr_t answer;  // 0 unless answered
};

// What the sending thread does while it waits for the answer: handle the
// messages sent to its own windows (a receiver that answers by sending back
// needs that), or nothing, so that no handler of its own runs inside the send.
enum class WhileSending { serve_own_windows, serve_nothing };

// Delivers one message synchronously and waits at most `timeout_ms` for the
// receiver's answer; a receiver whose thread has stopped taking messages for
// a while (a hung window) fails at once. A window of the calling thread is
// called directly, without a limit. A message whose answer timed out may
// still be handled later, as Windows leaves it in the receiver's queue.
SendResult window_send_copydata(window_handle target, window_handle sender,
                                const CopyData& message, int timeout_ms,
                                WhileSending while_sending);

// Returns when input arrives for the calling thread or after timeout_ms.
void window_wait_input(int timeout_ms);
// Handles every message waiting for the calling thread's windows.
void window_drain_queue();

// R's event loop: makes R's main thread handle messages to its windows
// while R is idle (call after its windows exist), and stops doing so. On
// Windows R's own event loop dispatches window messages, so these do nothing.
void window_events_attach();
void window_events_detach();
