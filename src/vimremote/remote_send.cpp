/*
 * Sends a protocol message as two synchronous sends, the encoding name and then the text. Both
 * draw on one deadline, so time spent on the announcement is lost to the message.
 */
#include "vimremote/remote_send.h"

#include <cstring>

#include "vimremote/remote_kinds.h"
#include "vimremote/vimremote.h"

static SendResult send_text(window_handle target, unsigned kind, const char* text,
                            const Deadline& deadline, WhileSending while_sending) {
    // The size counts the terminating zero: "ab" travels as 3 bytes.
    CopyData message = {kind,
                        static_cast<std::uint32_t>(std::strlen(text) + 1),
                        text};
    return window_send_copydata(target, message_window, message,
                                deadline.setup_left_ms(), while_sending);
}

static bool is_ascii(const char* text) {
    for (; *text != '\0'; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

SendResult remote_send(window_handle target, unsigned kind, const char* text,
                       const Deadline& deadline, WhileSending while_sending) {
    if (message_window == nullptr) return {SendEnd::no_window, 0};
    // ASCII text is UTF-8 too, the one name every Vim takes without loading
    // a converter. p_enc is writable from outside; announce at most its 8
    // bytes.
    char encoding[sizeof p_enc + 1] = "utf-8";
    // Copying 8 bytes into 9 leaves the last one zero, so the name ends even if p_enc is full.
    if (!is_ascii(text)) std::memcpy(encoding, p_enc, sizeof p_enc);
    SendResult announced =
        send_text(target, REMOTE_ENCODING, encoding, deadline, while_sending);
    // Only a failed delivery stops here; a receiver that answers the announcement with 0 still
    // gets the message.
    if (announced.end != SendEnd::answered) return announced;
    return send_text(target, kind, text, deadline, while_sending);
}
