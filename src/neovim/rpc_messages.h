// The messages of Neovim's msgpack-RPC that a notification exchanges: the
// request that has Neovim evaluate an expression, and what comes back on the
// connection (responses, and notifications such as nvim_error_event).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "core/transport_api.h"
#include "neovim/msgpack.h"

namespace neovim {

// No message from Neovim is longer, none nests deeper.
constexpr msgpack::Limits message_limits{256 * 1024, 64};

// [0, msgid, "nvim_eval", [expression]]: Neovim evaluates the expression
// text as Vim script, whatever it calls.
std::string eval_request(std::uint32_t msgid, const std::string& expression);

enum class Intake {
    waiting,   // every whole message was taken; no awaited answer was among them
    answered,  // an awaited answer was taken (what follows it stays)
    garbage,   // no msgpack-RPC message: the stream cannot be read on
};

// Takes the whole messages at the front of `arrived`, dropping every
// notification, request and answer to a msgid not in `awaited`, until an
// answer to one in `awaited`, which sets `msgid` and `answer`: answered with
// the result as text, or error_answer with the error's message. The text of a result: a
// str or bin as it is, an integer in decimal, nil empty, a boolean v:true or
// v:false, a real as %g, an array its items' texts joined by line breaks (as
// Vim's remote_expr() joins a List); a map or an ext has no text.
// `scanner` keeps how far the message at the front was scanned, for the
// next call when more of it has arrived.
Intake take_messages(std::string& arrived, msgpack::Scanner& scanner,
                     const std::set<std::uint32_t>& awaited, std::uint32_t& msgid,
                     Outcome& answer);

}  // namespace neovim
