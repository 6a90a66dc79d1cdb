// The command datagram's codes and the listener's replies, in one table.
// The dispatch (commands.cpp), the trace (listener.cpp), the test peer
// tools/datagram-fuzz.cpp and man/tessel_send.Rd (a test compares it with
// tessel:::tessel_command_table()) all follow it. Includable on its own:
// the test peer is built without R and without the rest of the library.
#pragma once

#include <cstddef>

// The listener binds 127.0.0.1 on the first free port of 9999 to 10100.
constexpr int TESSEL_FIRST_PORT = 9999;
constexpr int TESSEL_PORT_ATTEMPTS = 102;

constexpr bool tessel_is_listener_port(int port) {
    return port >= TESSEL_FIRST_PORT && port < TESSEL_FIRST_PORT + TESSEL_PORT_ATTEMPTS;
}

// The receive and reply buffers: a datagram is taken in up to this size, a
// reply text is cut to fit it together with its terminator.
constexpr int TESSEL_DATAGRAM_SIZE = 5012;

// Code 7's reply shows the server name cut to this many characters (the
// name itself is kept whole).
constexpr std::size_t SERVER_NAME_SHOWN = 127;

// Replies shared by several commands and by the listener itself.
constexpr const char* REPLY_UNKNOWN = "UNKNOWN";   // the reply of every datagram before its command sets one
constexpr const char* REPLY_BUSY = "R is busy.";   // a command that needs R, refused or withdrawn
constexpr const char* REPLY_TOO_LONG = "Error: Datagram too long. [tessel]";
// The user's own datagram from a socket not seen before, while a datagram of
// another user's has just been refused: such sockets are held back for one
// second after such a refusal.
constexpr const char* REPLY_QUARANTINE =
    "Refused: another user sent to tessel; try again in a second. [tessel]";
// A socket of the user's whose address another user could take: bound to
// one address, connected, or on a fixed port.
constexpr const char* REPLY_SENDER_RULES =
    "Refused: tessel serves only a socket that no other user could stand in for: send from "
    "an unbound, unconnected UDP socket and keep it open until the reply, or set "
    "options(tessel.checksender = FALSE) in R before attaching tessel. [tessel]";

// A keyed datagram, which carries the optional session key
// (listener/session_key.h): the byte 0, this magic text, the key as 32
// lowercase hexadecimal digits, then the datagram as it would be sent
// without the key, whose reply is the reply. A datagram that starts with 0
// and lacks the magic is R code, the empty text, as any other.
constexpr const char TESSEL_KEY_MAGIC[] = "tessel-key";
constexpr std::size_t TESSEL_KEY_MAGIC_SIZE = sizeof TESSEL_KEY_MAGIC - 1;
constexpr std::size_t TESSEL_KEY_DIGITS = 32;
constexpr std::size_t TESSEL_KEY_HEADER_SIZE = 1 + TESSEL_KEY_MAGIC_SIZE + TESSEL_KEY_DIGITS;

// The trace "Tessel Received: [%d] %s" shows the first byte read as a signed
// char; one below this is a code and left out of the text (0 and every byte
// from 128 up included), so R code is shown whole.
constexpr signed char TRACE_CODE_BELOW = 30;

// Codes 1 to 9 select a command; every other first byte (0 and 10 to 255)
// makes the whole datagram R code, the evaluation command, listed under 0.
constexpr unsigned char EVALUATE_CODE = 0;
constexpr unsigned char LAST_COMMAND_CODE = 9;

struct Command {
    unsigned char code;
    const char* name;
    // Refused with REPLY_BUSY while `busy` is set, else run on R's main thread.
    bool needs_r;
    // false: `reply` is the reply, set before the command runs.
    // true: the command forms its reply by the printf format `reply`.
    bool reply_formed;
    const char* reply;
};

// In code order: COMMANDS[c].code == c.
constexpr Command COMMANDS[] = {
    {EVALUATE_CODE, "evaluate R code", true, false, REPLY_UNKNOWN},
    {1, "save the tmux pane (deprecated)", false, false, REPLY_UNKNOWN},
    // The package version and VIMINSTANCEID.
    {2, "version query", false, true, "%s tessel %s"},
    {3, "refresh the workspace tree", true, false, REPLY_UNKNOWN},
    {4, "refresh the library tree", true, false, REPLY_UNKNOWN},
    // "OK" whether or not the tree could be rewritten.
    {5, "open or close one node", true, false, "OK"},
    {6, "open or close all nodes", true, false, REPLY_UNKNOWN},
    // The argument, the server name, cut to its first 127 characters.
    {7, "Object Browser attached", false, true, "Object Browser server name set to %s\n"},
    {8, "Object Browser closed", false, false, REPLY_UNKNOWN},
    {9, "R is about to run a command", false, false, "R set as busy."},
};

constexpr std::size_t COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];
static_assert(COMMAND_COUNT == LAST_COMMAND_CODE + 1u, "one entry per code");

constexpr bool commands_in_code_order() {
    for (std::size_t i = 0; i < COMMAND_COUNT; ++i)
        if (COMMANDS[i].code != i) return false;
    return true;
}
static_assert(commands_in_code_order(), "COMMANDS[c].code == c");

constexpr bool tessel_is_command_code(unsigned char first_byte) {
    return first_byte >= 1 && first_byte <= LAST_COMMAND_CODE;
}

// The command that a datagram's first byte selects.
constexpr const Command& tessel_command_for(unsigned char first_byte) {
    return COMMANDS[tessel_is_command_code(first_byte) ? first_byte : EVALUATE_CODE];
}

// The text a command works on: what follows the code byte, or for the
// evaluation the whole datagram.
inline const char* tessel_command_text(const char* datagram) {
    return tessel_is_command_code(static_cast<unsigned char>(datagram[0])) ? datagram + 1 : datagram;
}
