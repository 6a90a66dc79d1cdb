// libFuzzer harness: each input is bytes from a Neovim. The decoder scans
// and walks them under two sets of limits, and the RPC intake takes them
// whole and cut at every point (at a stride for long inputs): a cut input
// comes to the same answer, verdict and leftover bytes as the whole one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "neovim/msgpack.h"
#include "neovim/rpc_messages.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

// Walks every item of the whole value at the front, as the client reads.
void walk(std::string_view data, const msgpack::Limits& limits) {
    std::size_t length = 0;
    if (msgpack::scan(data, limits, length) != msgpack::Scan::whole) return;
    check(length <= data.size() && length <= limits.max_bytes);
    msgpack::Reader items(data.substr(0, length), limits);
    while (items.ok() && !items.at_end()) items.next();
    check(items.ok());
    msgpack::Reader whole(data.substr(0, length), limits);
    whole.skip();
    check(whole.ok() && whole.at_end());
}

struct Taken {
    neovim::Intake intake;
    Outcome answer;
    std::string left;
};

// Takes `first`; then, with `second` appended, takes again unless that
// settled it.
Taken take_in_two(std::string_view first, std::string_view second) {
    Taken taken{neovim::Intake::waiting, {}, std::string(first)};
    msgpack::Scanner scanner(neovim::message_limits);
    const std::set<std::uint32_t> awaited{1};
    std::uint32_t msgid = 0;
    taken.intake = neovim::take_messages(taken.left, scanner, awaited, msgid, taken.answer);
    taken.left.append(second.data(), second.size());
    if (taken.intake == neovim::Intake::waiting && !second.empty())
        taken.intake = neovim::take_messages(taken.left, scanner, awaited, msgid, taken.answer);
    return taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view data(reinterpret_cast<const char*>(bytes), size);
    walk(data, neovim::message_limits);
    walk(data, msgpack::Limits{64, 4});

    const Taken whole = take_in_two(data, {});
    const std::size_t stride = size <= 512 ? 1 : size / 256;
    for (std::size_t cut = 0; cut < size; cut += stride) {
        Taken split = take_in_two(data.substr(0, cut), data.substr(cut));
        check(split.intake == whole.intake);
        if (whole.intake == neovim::Intake::garbage) continue;
        check(split.answer.delivery == whole.answer.delivery);
        check(split.answer.text == whole.answer.text);
        check(split.left == whole.left);
    }
    return 0;
}
