#include "vimremote/remote_send.h"

#include <cstring>

#include "vimremote/remote_kinds.h"
#include "vimremote/vimremote.h"

static std::intptr_t send_text(window_handle target, unsigned kind,
                               const char* text) {
    CopyData message = {kind,
                        static_cast<std::uint32_t>(std::strlen(text) + 1),
                        text};
    return window_send_copydata(target, message_window, message);
}

std::intptr_t remote_send(window_handle target, unsigned kind,
                          const char* text) {
    if (message_window == nullptr) return 0;
    // p_enc is writable from outside; announce at most its 8 bytes.
    char encoding[sizeof p_enc + 1] = {};
    std::memcpy(encoding, p_enc, sizeof p_enc);
    send_text(target, REMOTE_ENCODING, encoding);
    return send_text(target, kind, text);
}
