// The reply queue: answers that arrived at the message window, in order of
// arrival, until an operation collects them.
//
// The window procedure and the waits may run on different threads, so the
// queue, the reply counter and the peer's encoding are kept under one lock.
// Instead of a flag that each wait clears (where one wait could swallow the
// wake-up of another), `reply_received` counts the replies queued so far: a
// wait ends when it has moved past the value seen at its last search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_api.h"

enum ReplyKind : std::int32_t {
    REPLY_PLAIN = 0,   // REMOTE_REPLY
    REPLY_RESULT = 1,  // REMOTE_RESULT
    REPLY_ERROR = 2,   // REMOTE_ERROR
};

struct ReplyItem {
    window_handle sender;  // the server window that sent the reply
    char* text;            // heap copy, owned by the item until handed out
    std::int32_t kind;     // ReplyKind
};

static_assert(sizeof(void*) != 4 || sizeof(ReplyItem) == 12,
              "ReplyItem is 12 bytes on the 32-bit platform");

// Queues a copy of a received text; a failed allocation drops the reply.
void reply_queue_add(window_handle sender, ReplyKind kind, const void* bytes,
                     std::size_t size);

// Which items a search accepts: plain replies, or results and errors.
enum ReplyMatch { MATCH_PLAIN, MATCH_ANSWER };

struct ReplySearch {
    bool found;
    ReplyItem item;          // when found
    unsigned long received;  // the reply counter at the time of the search
};

// Finds the first item of `sender` that the match accepts, taking it out of
// the queue when `remove` is set.
ReplySearch reply_queue_find(window_handle sender, ReplyMatch match,
                             bool remove);

// How a reply wait ended.
enum ReplyWaitEnd { WAIT_REPLIED, WAIT_SERVER_GONE, WAIT_TIMED_OUT };

// Waits until a reply is queued after a search that saw `received`, until
// `server` is no window any more, or until `limit_ms` have passed (a
// negative limit never passes).
ReplyWaitEnd reply_wait(window_handle server, unsigned long received,
                        int limit_ms);

// Replaces the encoding most recently announced by a peer.
void reply_set_peer_encoding(const void* bytes, std::size_t size);
