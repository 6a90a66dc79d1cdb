/*
 * Holds texts received from server windows until a caller collects them, and lets a caller wait
 * for the next one. reply_note_server and reply_request_open say whose texts count, so they have
 * to come before the text reaches reply_queue_add, which silently drops unexpected ones. The two
 * search functions return the counter value read under the same lock as their search. Passing that
 * value to reply_wait closes the gap between searching and waiting: a text queued in between has
 * already moved the counter, so the wait returns at once.
 */
#include "vimremote/reply_queue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "vimremote/grow_array.h"
#include "vimremote/heap.h"

// Empty and without storage at load; bounded by the limits of reply_queue.h.
static GrowArray reply_queue = {0, 0, sizeof(ReplyItem), 5, nullptr};
// Sum of strlen + 1 over the queued texts; adding and removing must count alike, or the byte limit
// drifts.
static std::size_t queued_bytes = 0;
static std::atomic<unsigned long> reply_received{0};
static char* peer_encoding = nullptr;
// The servers sent to, the latest first; one entry per open request.
static window_handle known_servers[known_server_count] = {};
static std::vector<window_handle> open_requests;
static std::mutex reply_lock;

static ReplyItem* queue_items() {
    return static_cast<ReplyItem*>(reply_queue.data);
}

void reply_note_server(window_handle server) {
    std::lock_guard<std::mutex> hold(reply_lock);
    window_handle* end = known_servers + known_server_count;
    window_handle* found = std::find(known_servers, end, server);
    if (found == end) found = end - 1;  // the oldest makes room
    // Shifts the entries before `found` up one place, overwriting it. With A, B, C listed and C
    // sent to again, the list becomes C, A, B, without a duplicate.
    std::move_backward(known_servers, found, found + 1);
    known_servers[0] = server;
}

static bool is_known(window_handle server) {
    window_handle* end = known_servers + known_server_count;
    // Unused slots are null, so a null server would otherwise match one of them.
    return server != nullptr && std::find(known_servers, end, server) != end;
}

static bool has_open_request(window_handle server) {
    return std::find(open_requests.begin(), open_requests.end(), server) !=
           open_requests.end();
}

static bool accepts(ReplyMatch match, std::int32_t kind) {
    return match == MATCH_PLAIN ? kind == REPLY_PLAIN : kind != REPLY_PLAIN;
}

// Takes item `index` out, moving the later items down to keep their order;
// the caller owns its text from then on.
static void queue_remove(std::int32_t index) {
    ReplyItem* items = queue_items();
    // Must come before the move, which overwrites this item's text pointer.
    queued_bytes -= std::strlen(items[index].text) + 1;
    std::memmove(items + index, items + index + 1,
                 sizeof(ReplyItem) *
                     static_cast<std::size_t>(reply_queue.length - index - 1));
    reply_queue.length -= 1;
}

// Drops the items of `sender` that the match accepts. Lock held.
static void queue_drop(window_handle sender, ReplyMatch match) {
    // Runs from the end, so a removal shifts only items already examined.
    for (std::int32_t i = reply_queue.length - 1; i >= 0; --i) {
        // A copy, because queue_remove overwrites the slot while the text still has to be freed.
        const ReplyItem item = queue_items()[i];
        if (item.sender != sender || !accepts(match, item.kind)) continue;
        queue_remove(i);
        std::free(item.text);
    }
}

void reply_request_open(window_handle server) {
    std::lock_guard<std::mutex> hold(reply_lock);
    // Duplicates are intended: two open requests to one server need two closes.
    open_requests.push_back(server);
}

void reply_request_close(window_handle server) {
    std::lock_guard<std::mutex> hold(reply_lock);
    auto found = std::find(open_requests.begin(), open_requests.end(), server);
    // Erases a single entry, leaving other requests to the same server open and their answers
    // queued.
    if (found != open_requests.end()) open_requests.erase(found);
    if (!has_open_request(server)) queue_drop(server, MATCH_ANSWER);
}

static bool is_wanted(window_handle sender, ReplyKind kind) {
    return kind == REPLY_PLAIN ? is_known(sender) : has_open_request(sender);
}

// Drops the oldest items while the queue is over a limit, keeping the newest.
static void queue_trim() {
    // A 65th item pushes out the first; a single text above the byte limit stays because of the
    // length check.
    while (reply_queue.length > queue_item_limit ||
           (reply_queue.length > 1 && queued_bytes > queue_byte_limit)) {
        char* text = queue_items()[0].text;
        queue_remove(0);
        std::free(text);
    }
}

// A terminated copy of the text in `bytes`: at most `size` bytes, up to the
// first zero among them. A received text need not carry its terminating zero,
// so nothing past `size` is read. Null when `bytes` is null or the heap refuses.
static char* heap_copy_text(const void* bytes, std::size_t size) {
    if (bytes == nullptr) return nullptr;
    const void* zero = std::memchr(bytes, 0, size);
    std::size_t length =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) -
                                        static_cast<const char*>(bytes))
             : size;
    // The extra zeroed byte terminates the copy: three bytes without a zero take four. A size of 0
    // gives an empty string, not null.
    char* copy = static_cast<char*>(heap_zeroed(length + 1, 1));
    if (copy != nullptr) std::memcpy(copy, bytes, length);
    return copy;
}

void reply_queue_add(window_handle sender, ReplyKind kind, const void* bytes,
                     std::size_t size) {
    std::lock_guard<std::mutex> hold(reply_lock);
    if (!is_wanted(sender, kind)) return;
    char* text = heap_copy_text(bytes, size);
    if (text == nullptr) return;
    if (!ga_grow(&reply_queue, 1)) {
        std::free(text);
        return;
    }
    queue_items()[reply_queue.length] = ReplyItem{sender, text, kind};
    reply_queue.length += 1;
    queued_bytes += std::strlen(text) + 1;
    queue_trim();
    // Counted only once the item is in place and still under the lock; a rejected text returns
    // earlier and ends no wait.
    reply_received.fetch_add(1);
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
        // Copied out before the removal shifts the array under `item`. Without `remove`, the text
        // pointer still belongs to the queue.
        search.item = item;
        if (remove) queue_remove(i);
        break;
    }
    return search;
}

ReplySearch reply_take_latest_answer(window_handle sender) {
    std::lock_guard<std::mutex> hold(reply_lock);
    ReplySearch search = {false, ReplyItem{nullptr, nullptr, REPLY_PLAIN},
                          reply_received.load()};
    for (std::int32_t i = reply_queue.length - 1; i >= 0; --i) {
        const ReplyItem& item = queue_items()[i];
        if (item.sender != sender || !accepts(MATCH_ANSWER, item.kind)) continue;
        search.found = true;
        search.item = item;
        queue_remove(i);
        break;
    }
    // The chosen item has already left the queue, so its text survives while the sender's earlier
    // answers are freed.
    if (search.found) queue_drop(sender, MATCH_ANSWER);
    return search;
}

// Takes no lock, so a reply_queue_add called while messages are drained can take it.
ReplyWaitEnd reply_wait(window_handle server, unsigned long received,
                        int limit_ms) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (reply_received.load() == received) {
        // Caps each sleep so the server's window is checked again even without input: a limit of
        // 2500 ms gives sleeps of at most 1000, 1000 and about 500.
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
