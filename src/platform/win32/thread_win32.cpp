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

unsigned __stdcall thread_entry(void* data) {
    thread_body* start = static_cast<thread_body*>(data);
    thread_body body = *start;
    delete start;
    body(nullptr);
    return 0;
}

}  // namespace

std::uintptr_t thread_start(thread_body body) {
    thread_body* start = new (std::nothrow) thread_body(body);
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
