// libFuzzer harness: each input is a run of copy-data messages sent to the
// library's message window on the POSIX stand-in (in a private directory),
// from a peer window of the same thread. Byte 0 of a message picks its kind,
// byte 1 whether it carries data and how much of it cbData covers, the rest
// is its text. Every result or reply the window queued is collected again
// (the peer is a server with a request open, whose replies are kept),
// and its text must be the message's bytes up to cbData or the first zero.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window_api.h"
#include "vimremote/remote_kinds.h"
#include "vimremote/reply_queue.h"
#include "vimremote/vimremote.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

const unsigned kinds[] = {REMOTE_IGNORED, REMOTE_REPLY, REMOTE_REQUEST, REMOTE_RESULT,
                          REMOTE_ERROR,   REMOTE_ENCODING, 2, 13, 21};

std::intptr_t peer_answer(window_handle, window_handle, const CopyData&) { return 1; }

window_handle peer = nullptr;

void set_up() {
    const char* temp = std::getenv("TMPDIR");
    std::string directory = std::string(temp != nullptr ? temp : "/tmp") + "/window-proc-XXXXXX";
    check(mkdtemp(&directory[0]) != nullptr);
    setenv("TESSEL_MSG_DIR", directory.c_str(), 1);
    vimremote_init();
    window_register_class("FUZZ_PEER");
    peer = window_create("FUZZ_PEER", "peer", peer_answer);
    check(message_window != nullptr && peer != nullptr);
    // The peer is a server the library has sent to, with a request open, so
    // that its replies and its answers are kept.
    reply_note_server(peer);
    reply_request_open(peer);
}

void send_one(const std::string& message) {
    unsigned kind = kinds[static_cast<unsigned char>(message[0]) % (sizeof kinds / sizeof kinds[0])];
    unsigned char shape = message.size() > 1 ? message[1] : 0;
    std::string text = message.size() > 2 ? message.substr(2) : "";
    bool with_data = (shape & 1) != 0;
    std::uint32_t size = static_cast<std::uint32_t>(text.size() - (shape >> 1) % (text.size() + 1));
    CopyData copy = {kind, size, with_data ? text.data() : nullptr};
    window_send_copydata(message_window, peer, copy, 5000, WhileSending::serve_own_windows);
    bool queued = with_data && (kind == REMOTE_REPLY || kind == REMOTE_RESULT ||
                                kind == REMOTE_ERROR);
    std::string expected = text.substr(0, size);
    expected = expected.substr(0, expected.find('\0'));
    int code = 0;
    char* collected = kind == REMOTE_REPLY ? serverGetReply(peer, nullptr, 1, 0)
                                           : serverGetReply(peer, &code, 1, 0);
    check((collected != nullptr) == queued);
    if (collected != nullptr) check(expected == collected);
    std::free(collected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (peer == nullptr) set_up();
    // Messages are separated by the byte 0xff.
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\xff', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) send_one(bytes.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
