// Asking a server to evaluate an expression, and sending plain replies.
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "vimremote/remote_kinds.h"
#include "vimremote/remote_send.h"
#include "vimremote/reply_queue.h"
#include "vimremote/server_search.h"
#include "vimremote/vimremote.h"

static void hand_out(char* text, char** result) {
    if (result != nullptr)
        *result = text;
    else
        std::free(text);
}

int vimremote_remoteexpr_within(const char* server_name,
                                const char* expression, char** result,
                                int limit_ms) {
    window_handle server = find_server_window(server_name);
    if (server == nullptr) return -1;
    if (!window_is_own_users(server)) return VIMREMOTE_ANOTHER_USER;
    // 0 is a refusal; -1 tells that the server could not deliver its answer.
    std::intptr_t answer = remote_send(server, REMOTE_REQUEST, expression);
    if (answer == 0 || answer == -1) return -1;
    for (;;) {
        ReplySearch search = reply_queue_find(server, MATCH_ANSWER, true);
        if (search.found) {
            hand_out(search.item.text, result);
            return search.item.kind == REPLY_RESULT ? 0 : -1;
        }
        ReplyWaitEnd end = reply_wait(server, search.received, limit_ms);
        if (end == WAIT_TIMED_OUT) return VIMREMOTE_TIMED_OUT;
        if (end == WAIT_SERVER_GONE) {
            if (result != nullptr) *result = nullptr;
            return 0;
        }
    }
}

int serverSendToVim(const char* server_name, const char* expression,
                    char** result) {
    int code = vimremote_remoteexpr_within(server_name, expression, result, -1);
    return code == VIMREMOTE_ANOTHER_USER ? -1 : code;
}

int vimremote_remoteexpr(const char* server_name, const char* expression,
                         char** result) {
    return serverSendToVim(server_name, expression, result);
}

// The handle is read pointer-wide, so 64-bit handles survive.
static window_handle parse_window_handle(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 16);
    if (end == text || errno == ERANGE || value > UINTPTR_MAX) return nullptr;
    return reinterpret_cast<window_handle>(static_cast<std::uintptr_t>(value));
}

int serverSendReply(const char* target, const char* reply) {
    window_handle window = parse_window_handle(target);
    if (window == nullptr || !window_is_window(window)) return -1;
    return remote_send(window, REMOTE_REPLY, reply) != 0 ? 0 : -1;
}
