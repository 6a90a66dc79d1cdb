// libFuzzer harness: one input is one datagram for the listener's dispatch,
// then the same bytes as a run of node keys (split at zero bytes) for the
// open-state registry that commands 5 and 6 drive. R is out of the picture
// (r_boundary_stub.cpp): commands that need it become jobs that never run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "browser/open_nodes.h"
#include "core/link_state.h"
#include "listener/commands.h"
#include "core/protocol.h"
#include "platform/thread_api.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void dispatch(const std::uint8_t* data, std::size_t size) {
    // The listener's buffers: zero-filled, one byte beyond the datagram.
    static char datagram[TESSEL_DATAGRAM_SIZE + 1];
    static char reply[TESSEL_DATAGRAM_SIZE];
    std::memset(datagram, 0, sizeof datagram);
    std::memset(reply, 0, sizeof reply);
    std::strcpy(reply, REPLY_UNKNOWN);
    std::memcpy(datagram, data, size < TESSEL_DATAGRAM_SIZE ? size : TESSEL_DATAGRAM_SIZE);
    link_state.busy = 0;
    PeerAddress sender = {};
    const Command& command = tessel_command_for(static_cast<unsigned char>(datagram[0]));
    // Every command that needs R is a job with the table's reply.
    std::optional<Job> job = tessel_dispatch(datagram, reply, sender, "instance");
    check(job.has_value() == command.needs_r);
    if (job) check(job->reply == command.reply && job->code == command.code);
    check(std::memchr(reply, 0, sizeof reply) != nullptr);
    if (!command.reply_formed) check(std::strcmp(reply, command.reply) == 0);
}

// Toggling a key twice leaves its flag; opening all opens every key that is
// no package entry, and closing all closes every key.
void drive_registry(const std::uint8_t* data, std::size_t size) {
    OpenNodes nodes;
    const NodeDefaults defaults{true, false};
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        std::string key = bytes.substr(start, end - start);
        bool before = nodes.is_open(key, key.size() % 2 ? "list" : "data.frame", defaults);
        nodes.toggle(key);
        check(nodes.is_open(key, "list", defaults) == !before);
        nodes.toggle(key);
        check(nodes.is_open(key, "list", defaults) == before);
        if (key.size() % 7 == 0) {
            nodes.open_all();
            check(nodes.is_open(key, "", defaults) == (!tessel_is_package_key(key) || before));
            nodes.close_all();
            check(!nodes.is_open(key, "", defaults));
        }
        start = end + 1;
    }
}

}  // namespace

// The registry may be driven from R's main thread only: the fuzzer's own
// thread plays it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    thread_remember_main();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dispatch(data, size);
    drive_registry(data, size);
    return 0;
}
