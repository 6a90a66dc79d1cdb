// The reply queue: answers that arrived at the message window, in order of
// arrival, until an operation collects them.
//
// Only what a request of the library asked for is kept, and not for long:
// - plain replies only from servers the library has sent to (the latest
//   known_server_count of them);
// - results and errors only from a server while a request to it is open;
//   when the last one closes, what it did not take is dropped, so an answer
//   that comes after its request's wait ended is never taken as the answer to
//   the next request;
// - at most queue_item_limit items and queue_byte_limit bytes of text: the
//   oldest items go first (the newest stays, however large). This bound mends
//   what the original client left open: its queue was never cleared, so every
//   reply nobody collected stayed in memory for good.
//
// The window procedure and the waits may run on different threads, so the
// queue, the reply counter, the server lists and the peer's encoding are kept
// under one lock. Instead of a flag that each wait clears (where one wait
// could swallow the wake-up of another), `reply_received` counts the replies
// queued so far: a wait ends when it has moved past the value seen at its
// last search.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window_api.h"

constexpr int known_server_count = 16;
constexpr std::int32_t queue_item_limit = 64;
constexpr std::size_t queue_byte_limit = 4u << 20;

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

// The library sends to `server`: its plain replies are accepted from now on.
void reply_note_server(window_handle server);
// A request to `server` is open from here to its close; a server may have
// several open at once.
void reply_request_open(window_handle server);
void reply_request_close(window_handle server);

// Queues a copy of a received text when the rules above accept it; a failed
// allocation drops the reply.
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
// Takes every result and error of `sender` out of the queue and hands out
// the last of them. A Vim answers during the request's own send, and in the
// order of the requests: what came before the last answer was late, the
// answer to a request whose wait had ended.
ReplySearch reply_take_latest_answer(window_handle sender);

// How a reply wait ended.
enum ReplyWaitEnd { WAIT_REPLIED, WAIT_SERVER_GONE, WAIT_TIMED_OUT };

// Waits until a reply is queued after a search that saw `received`, until
// `server` is no window any more, or until `limit_ms` have passed (a
// negative limit never passes).
ReplyWaitEnd reply_wait(window_handle server, unsigned long received,
                        int limit_ms);

// Replaces the encoding most recently announced by a peer.
void reply_set_peer_encoding(const void* bytes, std::size_t size);
