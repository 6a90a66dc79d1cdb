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

static bool is_ascii(const char* text) {
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

std::intptr_t remote_send(window_handle target, unsigned kind,
                          const char* text) {
    if (message_window == nullptr) return 0;
    // ASCII text is UTF-8 too, the one name every Vim takes without loading
    // a converter. p_enc is writable from outside; announce at most its 8
    // bytes.
    char encoding[sizeof p_enc + 1] = "utf-8";
    if (!is_ascii(text)) std::memcpy(encoding, p_enc, sizeof p_enc);
    send_text(target, REMOTE_ENCODING, encoding);
    return send_text(target, kind, text);
}
