// The windows of this process: classes, creation and destruction, and the
// queue of each thread that owns windows.
#include <sys/file.h>
#include <unistd.h>

#include <fcntl.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/test_transport/window_standin.h"

namespace standin {

struct Queue {
    std::uint64_t id;
    int socket_fd;
    int lock_fd;
    std::string directory;
    int windows;
};

struct LocalWindow {
    copydata_handler handler;
    std::thread::id owner;
    std::string directory;
};

// Never destroyed: windows may still be destroyed from at-exit handlers.
struct Registry {
    std::mutex lock;
    std::set<std::string> classes;
    std::map<std::uint64_t, LocalWindow> windows;
    std::map<std::thread::id, Queue> queues;
};

static Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

static void close_queue(const Queue& queue) {
    unlink(entry_path(queue.directory, queue.id, ".queue").c_str());
    unlink(entry_path(queue.directory, queue.id, ".lock").c_str());
    close(queue.socket_fd);
    close(queue.lock_fd);
}

// The lock is taken before the socket exists and before any window names
// the queue, so a queue that can be found is never taken for dead.
static bool open_queue(const std::string& directory, Queue& queue) {
    queue = Queue{next_id(directory), -1, -1, directory, 0};
    if (queue.id == 0) return false;
    queue.lock_fd = open(entry_path(directory, queue.id, ".lock").c_str(),
                         O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (queue.lock_fd >= 0 && flock(queue.lock_fd, LOCK_EX | LOCK_NB) == 0)
        queue.socket_fd =
            listen_queue(entry_path(directory, queue.id, ".queue"));
    if (queue.socket_fd >= 0) return true;
    close_queue(queue);
    return false;
}

// The calling thread's queue, opened with its first window. Registry lock held.
static Queue* thread_queue(Registry& reg, const std::string& directory) {
    auto found = reg.queues.find(std::this_thread::get_id());
    if (found != reg.queues.end()) return &found->second;
    Queue queue;
    if (!open_queue(directory, queue)) return nullptr;
    return &(reg.queues[std::this_thread::get_id()] = queue);
}

static void release_queue(Registry& reg, std::thread::id owner) {
    auto found = reg.queues.find(owner);
    if (found == reg.queues.end() || --found->second.windows > 0) return;
    close_queue(found->second);
    reg.queues.erase(found);
}

int thread_queue_fd() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto found = reg.queues.find(std::this_thread::get_id());
    return found == reg.queues.end() ? -1 : found->second.socket_fd;
}

copydata_handler own_window_handler(std::uint64_t id) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto found = reg.windows.find(id);
    if (found == reg.windows.end() ||
        found->second.owner != std::this_thread::get_id())
        return nullptr;
    return found->second.handler;
}

}  // namespace standin

using namespace standin;

void window_register_class(const char* class_name) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    reg.classes.insert(class_name);
}

window_handle window_create(const char* class_name, const char* title,
                            copydata_handler handler) {
    std::string directory;
    if (handler == nullptr || !message_directory(directory)) return nullptr;
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    if (reg.classes.count(class_name) == 0) return nullptr;
    Queue* queue = thread_queue(reg, directory);
    if (queue == nullptr) return nullptr;
    queue->windows += 1;
    std::uint64_t id = next_id(directory);
    if (id == 0 ||
        !write_window_info(directory, id, {queue->id, class_name, title})) {
        release_queue(reg, std::this_thread::get_id());
        return nullptr;
    }
    reg.windows[id] = {handler, std::this_thread::get_id(), directory};
    return window_of(id);
}

// As on Windows, only the owning thread can destroy a window.
void window_destroy(window_handle window) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto found = reg.windows.find(window_id(window));
    if (found == reg.windows.end() ||
        found->second.owner != std::this_thread::get_id())
        return;
    unlink(entry_path(found->second.directory, found->first, ".window").c_str());
    reg.windows.erase(found);
    release_queue(reg, std::this_thread::get_id());
}

copydata_handler window_handler(window_handle window) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> hold(reg.lock);
    auto found = reg.windows.find(window_id(window));
    return found == reg.windows.end() ? nullptr : found->second.handler;
}

bool window_is_window(window_handle window) {
    WindowInfo info;
    return read_live_window(window_id(window), info);
}

// The stand-in's windows live in a message directory that only the user
// may use (window_setup_problem refuses any other), so each is the user's.
bool window_is_own_users(window_handle window) { return window_is_window(window); }
