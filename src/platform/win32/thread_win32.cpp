// The listener thread on Windows. The thread is started with _beginthreadex
// rather than _beginthread: a _beginthread handle is closed by the runtime
// as soon as the thread ends, so it cannot be waited on safely, while Stop
// must wait for the thread before the library may be unloaded.
#include "platform/thread_api.h"

#include <new>
#include <process.h>
#include <windows.h>

namespace {

DWORD main_thread_id = 0;

struct ThreadStart {
    thread_body body;
    void* argument;
};

unsigned __stdcall thread_entry(void* data) {
    ThreadStart* start = static_cast<ThreadStart*>(data);
    ThreadStart copy = *start;
    delete start;
    copy.body(copy.argument);
    return 0;
}

}  // namespace

std::uintptr_t thread_start(thread_body body, void* argument) {
    ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return 0;
    std::uintptr_t handle =
        _beginthreadex(nullptr, 0, thread_entry, start, 0, nullptr);
    if (handle == 0) delete start;
    return handle;
}

void thread_join(std::uintptr_t handle) {
    if (handle == 0) return;
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

void thread_remember_main() { main_thread_id = GetCurrentThreadId(); }

bool thread_is_main() { return GetCurrentThreadId() == main_thread_id; }
