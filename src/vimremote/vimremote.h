// The Vim client-server client: finds a Vim server window by name, has it
// evaluate an expression and collects the answer from the reply queue.
// Every text handed out comes from the C runtime heap; release it with free().
#pragma once

#include <memory>

#include "core/transport_api.h"
#include "platform/export.h"
#include "platform/window_api.h"

extern "C" {
// The library's hidden window, named as the sender of every message; null
// while there is none.
TESSEL_EXPORT extern window_handle message_window;
// The encoding announced ahead of every message whose text is not ASCII
// (ASCII text is announced as "utf-8"): the name, as Vim spells it, of the
// encoding of the texts the library sends. "utf-8" at load.
TESSEL_EXPORT extern char p_enc[8];

// Create the message window on the calling thread (vimremote_init always
// returns 0; serverInitMessaging returns the window or null).
TESSEL_EXPORT int vimremote_init(void);
TESSEL_EXPORT window_handle serverInitMessaging(void);
// Destroys the message window; always 0.
TESSEL_EXPORT int vimremote_uninit(void);

// Has the server named `server_name` evaluate `expression`. 0 for a result
// (and, with a null text, when the server went away), -1 for an error or a
// failure. The result or error text is stored in *result when result is not
// null and an answer came. The whole call ends within exported_call_limit_ms:
// a server that takes no messages, or answers later, fails it.
TESSEL_EXPORT int serverSendToVim(const char* server_name,
                                  const char* expression, char** result);
TESSEL_EXPORT int vimremote_remoteexpr(const char* server_name,
                                       const char* expression, char** result);

// The first queued reply of `server`: a plain reply when code is null, else
// a result or error whose code (0 or -1) is stored in *code. With remove the
// caller owns the text; without it the text stays queued. With wait, waits
// until one comes or the server goes away, without a limit (it sends
// nothing). A text left queued is valid until the next reply arrives: the
// queue is bounded and drops its oldest items first (vimremote/reply_queue.h).
TESSEL_EXPORT char* serverGetReply(window_handle server, int* code, int remove,
                                   int wait);
// Sends `reply` as a plain reply to the window whose handle is written in
// hexadecimal in `target`: 0 when accepted, -1 otherwise (also when the
// window took no message within exported_send_limit_ms). From then on the
// library accepts plain replies from that window.
TESSEL_EXPORT int serverSendReply(const char* target, const char* reply);
// Handles the messages waiting for the calling thread's windows.
TESSEL_EXPORT void serverProcessPendingMessages(void);
}

// Within the library: makes `name` the announced encoding when it fits in
// p_enc; false, and p_enc unchanged, when it does not.
bool vimremote_set_encoding(const char* name);

// The bounds of the exported calls, which take no limit of their own: Vim
// gives each of its own sends 5 s; a request, which a Vim answers during its
// send, gets twice that, so that Vim's bound on delivering its answer runs out
// first and Vim tells the failure itself.
constexpr int exported_send_limit_ms = 5000;
constexpr int exported_call_limit_ms = 10000;

// Within the library: serverSendToVim with every step within `deadline`: the
// announcement and the request each within what is left of its setup time,
// the wait for the answer within its answer time. A step that runs out
// returns VIMREMOTE_TIMED_OUT, leaving the result place untouched; an answer
// that comes later is dropped (vimremote/reply_queue.h).
constexpr int VIMREMOTE_TIMED_OUT = -2;
// The server's window belongs to another user: nothing was sent.
constexpr int VIMREMOTE_ANOTHER_USER = -3;
int vimremote_remoteexpr_within(const char* server_name,
                                const char* expression, char** result,
                                const Deadline& deadline);

// A transport of notifications over window messages: a request left
// unanswered within the limit has failed, and a late answer is dropped. It
// runs on the process's one message window (message_window), which its
// start makes and its stop releases: one is used at a time.
std::unique_ptr<Transport> window_message_transport();
