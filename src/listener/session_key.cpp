/*
 * Turns random bytes into a session key and decides whether a datagram carries that key.
 * tessel_key_make fills a SessionKey, against which tessel_key_check compares the digits behind a
 * datagram's framing. tessel_key_file_text and tessel_key_file_read are each other's inverse, so a
 * change to the layout of one needs the same in the other.
 */
#include "listener/session_key.h"

#include <cstdlib>
#include <cstring>

#include "platform/random_api.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

bool is_key_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

SessionKey tessel_key_make() {
    SessionKey key;
    unsigned char bytes[TESSEL_KEY_DIGITS / 2];
    if (!random_bytes(bytes, sizeof bytes)) return key;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        // The high half of a byte comes first: 0xA7 gives 'a', then '7'.
        key.hex[2 * i] = HEX_DIGITS[bytes[i] >> 4];
        key.hex[2 * i + 1] = HEX_DIGITS[bytes[i] & 15];
    }
    key.made = true;
    return key;
}

KeyCheck tessel_key_check(const SessionKey& key, const char* datagram, long length) {
    constexpr long framing = 1 + static_cast<long>(TESSEL_KEY_MAGIC_SIZE);
    if (length < framing || datagram[0] != '\0' ||
        std::memcmp(datagram + 1, TESSEL_KEY_MAGIC, TESSEL_KEY_MAGIC_SIZE) != 0)
        return KeyCheck::unkeyed;
    if (length < static_cast<long>(TESSEL_KEY_HEADER_SIZE)) return KeyCheck::cut_short;
    // Every digit is looked at, whatever differs first.
    unsigned char differs = key.made ? 0 : 1;
    // A key that was not made starts with a difference of 1, which OR never clears, so it is never
    // right.
    for (std::size_t i = 0; i < TESSEL_KEY_DIGITS; ++i)
        differs |= static_cast<unsigned char>(datagram[framing + i] ^ key.hex[i]);
    return differs == 0 ? KeyCheck::right : KeyCheck::wrong;
}

std::string tessel_key_file_name(const std::string& instance_id) {
    return "tessel_key_" + instance_id;
}

std::string tessel_key_file_text(const SessionKey& key, int port) {
    return std::to_string(port) + "\n" + std::string(key.hex, TESSEL_KEY_DIGITS) + "\n";
}

bool tessel_key_file_read(const std::string& text, int& port, std::string& key) {
    std::size_t line = text.find('\n');
    if (line == std::string::npos) return false;
    std::string digits = text.substr(0, line);
    if (!digits.empty() && digits.back() == '\r') digits.pop_back();
    // Five digits at most keep atoi within int; 99999 passes here and fails the range check below.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    port = std::atoi(digits.c_str());
    key = text.substr(line + 1);
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (!key.empty() && key.back() == '\r') key.pop_back();
    // Both outputs are already overwritten here, so they count only when true is returned.
    if (port < 1 || port > 65535 || key.size() != TESSEL_KEY_DIGITS) return false;
    for (char c : key)
        if (!is_key_digit(c)) return false;
    return true;
}
