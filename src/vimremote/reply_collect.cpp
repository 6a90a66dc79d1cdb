// Collecting queued replies, and handling pending messages.
#include "vimremote/reply_queue.h"
#include "vimremote/vimremote.h"

// A null code selects plain replies, otherwise results and errors. Unless remove is set, the queue
// still owns the returned text and may free it later.
char* serverGetReply(window_handle server, int* code, int remove, int wait) {
    ReplyMatch match = code == nullptr ? MATCH_PLAIN : MATCH_ANSWER;
    for (;;) {
        ReplySearch search = reply_queue_find(server, match, remove != 0);
        if (search.found) {
            if (code != nullptr)
                *code = search.item.kind == REPLY_RESULT ? 0 : -1;
            return search.item.text;
        }
        // The limit -1 waits until a reply arrives or the server's window goes.
        if (wait == 0 || reply_wait(server, search.received, -1) != WAIT_REPLIED)
            return nullptr;
    }
}

void serverProcessPendingMessages(void) { window_drain_queue(); }
