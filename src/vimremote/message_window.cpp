// The message window: its creation and destruction, and its window
// procedure, which queues the answers of servers and refuses requests. The
// procedure never waits long on another window: it sends nothing but the
// refusal, within a short limit.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "vimremote/message_window.h"
#include "vimremote/remote_kinds.h"
#include "vimremote/remote_send.h"
#include "vimremote/reply_queue.h"
#include "vimremote/vimremote.h"

// Null before the first successful init and after vimremote_uninit; remote_send names it as the
// sender and sends nothing while it is null.
window_handle message_window = nullptr;
char p_enc[8] = "utf-8";

bool vimremote_set_encoding(const char* name) {
    std::size_t length = std::strlen(name);
    if (length >= sizeof p_enc) return false;
    // Clearing first keeps the tail of an earlier name out: "big5" written over "utf-8" would
    // otherwise read "big58". A name has at most 7 bytes, so a zero remains.
    std::memset(p_enc, 0, sizeof p_enc);
    std::memcpy(p_enc, name, length);
    return true;
}

static std::intptr_t queue_reply(window_handle sender, ReplyKind kind,
                                 const CopyData& message) {
    // A message without data queues nothing yet is answered 1, as is a reply that the queue does
    // not keep; the sender learns of delivery, not of storage.
    if (message.data != nullptr)
        reply_queue_add(sender, kind, message.data, message.size);
    return 1;
}

// Clock ticks before which refuse_request answers 0 without sending.
static std::atomic<Deadline::Clock::rep> refusals_resume{0};

static std::intptr_t refuse_request(window_handle sender) {
    Deadline::Clock::rep now = Deadline::Clock::now().time_since_epoch().count();
    if (now < refusals_resume.load()) return 0;
    SendResult sent = remote_send(sender, REMOTE_ERROR, "", Deadline(refusal_limit_ms),
                                  WhileSending::serve_nothing);
    if (sent.end == SendEnd::timed_out) {
        auto pause = std::chrono::duration_cast<Deadline::Clock::duration>(
            std::chrono::milliseconds(refusal_pause_ms));
        // The clock is read again because the send has used up time; the pause counts from its
        // end.
        refusals_resume.store(Deadline::Clock::now().time_since_epoch().count() +
                              pause.count());
    }
    return sent.answer;
}

static std::intptr_t message_window_proc(window_handle, window_handle sender,
                                         const CopyData& message) {
    switch (message.kind) {
    case REMOTE_IGNORED: return 1;
    case REMOTE_REPLY: return queue_reply(sender, REPLY_PLAIN, message);
    case REMOTE_RESULT: return queue_reply(sender, REPLY_RESULT, message);
    case REMOTE_ERROR: return queue_reply(sender, REPLY_ERROR, message);
    case REMOTE_REQUEST: return refuse_request(sender);
    case REMOTE_ENCODING:
        reply_set_peer_encoding(message.data, message.size);
        return 1;
    default: return 0;
    }
}

// Compares the handler, since Vim's server windows share the class name. A window of another
// process has a null handler and so does not match.
bool is_message_window(window_handle window) {
    return window_handler(window) == message_window_proc;
}

// Runs when the library is unloaded or the process ends.
static void close_message_window() { vimremote_uninit(); }

window_handle serverInitMessaging(void) {
    static std::atomic<bool> close_at_exit{false};
    // The exchange registers the exit handler once, however often init runs.
    if (!close_at_exit.exchange(true)) std::atexit(close_message_window);
    window_register_class(VIM_CLASS_NAME);
    message_window = window_create(VIM_CLASS_NAME, "", message_window_proc);
    return message_window;
}

int vimremote_init(void) {
    serverInitMessaging();
    return 0;
}

int vimremote_uninit(void) {
    if (message_window != nullptr) {
        window_destroy(message_window);
        // The null makes a second call, such as the one at exit after an explicit uninit, do
        // nothing.
        message_window = nullptr;
    }
    return 0;
}
