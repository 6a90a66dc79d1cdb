// Asking a server to evaluate an expression, and sending plain replies.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "vimremote/remote_kinds.h"
#include "vimremote/remote_send.h"
#include "vimremote/reply_queue.h"
#include "vimremote/server_search.h"
#include "vimremote/vimremote.h"

// Gives the text to the caller, who must free it, or frees it here when no result is wanted.
static void hand_out(char* text, char** result) {
    if (result != nullptr)
        *result = text;
    else
        std::free(text);
}

// The request and its announcement are one-time steps within the setup time;
// the wait for an answer after the send ends at the deadline's answer time.
static int request_answer(window_handle server, const char* expression,
                          char** result, const Deadline& deadline) {
    // The server may send its answer back before it returns from the request. Serving our windows
    // lets that nested message in; otherwise each side would wait for the other until the time ran
    // out.
    SendResult sent = remote_send(server, REMOTE_REQUEST, expression, deadline,
                                  WhileSending::serve_own_windows);
    if (sent.end == SendEnd::timed_out) return VIMREMOTE_TIMED_OUT;
    // 0 is a refusal; -1 tells that the server could not deliver its answer.
    if (sent.end == SendEnd::no_window || sent.answer == 0 || sent.answer == -1)
        return -1;
    // The answer may have been queued during the send, so the queue is searched before the first
    // wait.
    ReplySearch search = reply_take_latest_answer(server);
    for (;;) {
        if (search.found) {
            hand_out(search.item.text, result);
            // An error answer gives -1, but its text is handed out all the same.
            return search.item.kind == REPLY_RESULT ? 0 : -1;
        }
        // The count was read under the same lock as the search, so a reply that came in between
        // ends this wait at once.
        ReplyWaitEnd end = reply_wait(server, search.received, deadline.answer_left_ms());
        if (end == WAIT_TIMED_OUT) return VIMREMOTE_TIMED_OUT;
        // A server whose window has gone gives code 0 with a null text, so callers must expect
        // null on success.
        if (end == WAIT_SERVER_GONE) {
            if (result != nullptr) *result = nullptr;
            return 0;
        }
        // The wait ends for a reply of whichever kind or sender, so a miss here is normal and the
        // loop waits on with the time left.
        search = reply_queue_find(server, MATCH_ANSWER, true);
    }
}

int vimremote_remoteexpr_within(const char* server_name,
                                const char* expression, char** result,
                                const Deadline& deadline) {
    window_handle server = find_server_window(server_name);
    if (server == nullptr) return -1;
    if (!window_is_own_users(server)) return VIMREMOTE_ANOTHER_USER;
    // Both steps must come before the send: noting the server admits its plain replies, and the
    // open request admits its answers. Closing afterwards drops answers left over.
    reply_note_server(server);
    reply_request_open(server);
    int code = request_answer(server, expression, result, deadline);
    reply_request_close(server);
    return code;
}

int serverSendToVim(const char* server_name, const char* expression,
                    char** result) {
    int code = vimremote_remoteexpr_within(server_name, expression, result,
                                           Deadline(exported_call_limit_ms));
    // The two finer codes become -1 for exported callers.
    return code == VIMREMOTE_ANOTHER_USER || code == VIMREMOTE_TIMED_OUT ? -1 : code;
}

int vimremote_remoteexpr(const char* server_name, const char* expression,
                         char** result) {
    return serverSendToVim(server_name, expression, result);
}

// The handle is read pointer-wide, so 64-bit handles survive.
static window_handle parse_window_handle(const char* text) {
    char* end = nullptr;
    errno = 0;
    // Base 16 takes an optional prefix, so "1f4" and "0x1F4" both give 500. Text after the digits
    // is ignored; no digits or an overflow gives null.
    unsigned long long value = std::strtoull(text, &end, 16);
    if (end == text || errno == ERANGE || value > UINTPTR_MAX) return nullptr;
    return reinterpret_cast<window_handle>(static_cast<std::uintptr_t>(value));
}

int serverSendReply(const char* target, const char* reply) {
    window_handle window = parse_window_handle(target);
    if (window == nullptr || !window_is_window(window)) return -1;
    // Noted before sending, so that a plain reply arriving during the send is kept.
    reply_note_server(window);
    SendResult sent = remote_send(window, REMOTE_REPLY, reply,
                                  Deadline(exported_send_limit_ms),
                                  WhileSending::serve_own_windows);
    return sent.end == SendEnd::answered && sent.answer != 0 ? 0 : -1;
}
