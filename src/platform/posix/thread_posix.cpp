// The listener thread on POSIX, as a std::thread.
#include "platform/thread_api.h"

#include <thread>

namespace {
// Hands out a heap-allocated std::thread as an integer handle, 0 when starting failed, and
// remembers which thread is the main one.
std::thread::id main_thread_id;
}

std::uintptr_t thread_start(thread_body body, void* argument) {
    try {
        return reinterpret_cast<std::uintptr_t>(
            new std::thread(body, argument));
    } catch (...) {
        return 0;
    }
}

// Frees the thread object too, so a handle may be joined only once.
void thread_join(std::uintptr_t handle) {
    if (handle == 0) return;
    std::thread* thread = reinterpret_cast<std::thread*>(handle);
    if (thread->joinable()) thread->join();
    delete thread;
}

void thread_remember_main() { main_thread_id = std::this_thread::get_id(); }

bool thread_is_main() { return std::this_thread::get_id() == main_thread_id; }
