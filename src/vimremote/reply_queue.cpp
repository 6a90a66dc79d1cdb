#include "vimremote/reply_queue.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vimremote/grow_array.h"
#include "vimremote/heap.h"

// Empty and without storage at load; never cleared.
static GrowArray reply_queue = {0, 0, sizeof(ReplyItem), 5, nullptr};
static std::atomic<unsigned long> reply_received{0};
static char* peer_encoding = nullptr;
static std::mutex reply_lock;

static ReplyItem* queue_items() {
    return static_cast<ReplyItem*>(reply_queue.data);
}

void reply_queue_add(window_handle sender, ReplyKind kind, const void* bytes,
                     std::size_t size) {
    char* text = heap_copy_text(bytes, size);
    if (text == nullptr) return;
    std::lock_guard<std::mutex> hold(reply_lock);
    if (!ga_grow(&reply_queue, 1)) {
        std::free(text);
        return;
    }
    queue_items()[reply_queue.length] = ReplyItem{sender, text, kind};
    reply_queue.length += 1;
    reply_received.fetch_add(1);
}

static bool accepts(ReplyMatch match, std::int32_t kind) {
    return match == MATCH_PLAIN ? kind == REPLY_PLAIN : kind != REPLY_PLAIN;
}

// Takes item `index` out, moving the later items down to keep their order.
static void queue_remove(std::int32_t index) {
    ReplyItem* items = queue_items();
    std::memmove(items + index, items + index + 1,
                 sizeof(ReplyItem) *
                     static_cast<std::size_t>(reply_queue.length - index - 1));
    reply_queue.length -= 1;
}

ReplySearch reply_queue_find(window_handle sender, ReplyMatch match,
                             bool remove) {
    std::lock_guard<std::mutex> hold(reply_lock);
    ReplySearch search = {false, ReplyItem{nullptr, nullptr, REPLY_PLAIN},
                          reply_received.load()};
    for (std::int32_t i = 0; i < reply_queue.length; ++i) {
        const ReplyItem& item = queue_items()[i];
        if (item.sender != sender || !accepts(match, item.kind)) continue;
        search.found = true;
        search.item = item;
        if (remove) queue_remove(i);
        break;
    }
    return search;
}

ReplyWaitEnd reply_wait(window_handle server, unsigned long received,
                        int limit_ms) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (reply_received.load() == received) {
        int slice = 1000;
        if (limit_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - Clock::now()).count();
            if (left <= 0) return WAIT_TIMED_OUT;
            if (left < slice) slice = static_cast<int>(left);
        }
        window_wait_input(slice);
        if (!window_is_window(server)) return WAIT_SERVER_GONE;
        window_drain_queue();
    }
    return WAIT_REPLIED;
}

void reply_set_peer_encoding(const void* bytes, std::size_t size) {
    char* copy = heap_copy_text(bytes, size);
    std::lock_guard<std::mutex> hold(reply_lock);
    std::free(peer_encoding);
    peer_encoding = copy;
}
