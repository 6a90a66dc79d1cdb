// The owner of a loopback datagram's sending socket on Windows: the UDP
// table annotated with owning processes gives the process, whose token's
// user is compared with ours. The table is read again once the process is
// open, since the open handle keeps its id from being reused.
#include "platform/sender_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "platform/win32/process_user.h"

const char* const SENDER_ID_KIND = "process";

namespace {

// Our own user's SID, copied once per listener.
std::vector<unsigned char> our_user;

// The process that holds the IPv4 UDP address, 0 when none does; -1 when
// the table could not be read.
long owning_process(const sockaddr_in& sender) {
    ULONG size = 0;
    GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    std::vector<unsigned char> table(size);
    if (size == 0 || GetExtendedUdpTable(table.data(), &size, FALSE, AF_INET,
                                         UDP_TABLE_OWNER_PID, 0) != NO_ERROR)
        return -1;
    const MIB_UDPTABLE_OWNER_PID* rows = reinterpret_cast<MIB_UDPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = rows->table[i];
        bool same_port = static_cast<u_short>(row.dwLocalPort) == sender.sin_port;
        bool same_address = row.dwLocalAddr == sender.sin_addr.s_addr || row.dwLocalAddr == INADDR_ANY;
        if (same_port && same_address) return static_cast<long>(row.dwOwningPid);
    }
    return 0;
}

SenderLookup owner_of(const sockaddr_in& sender) {
    long pid = owning_process(sender);
    if (pid < 0) return {SenderOwner::lookup_error, static_cast<long>(GetLastError())};
    if (pid == 0) return {SenderOwner::no_socket, 0};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return {SenderOwner::other_user, pid};
    SenderLookup found = {SenderOwner::other_user, pid};
    DWORD exit_code = 0;
    std::vector<unsigned char> user = process_user(process);
    if (owning_process(sender) != pid || !GetExitCodeProcess(process, &exit_code) ||
        exit_code != STILL_ACTIVE)
        found = {SenderOwner::no_socket, 0};
    else if (!user.empty() && !our_user.empty() && EqualSid(user.data(), our_user.data()))
        found = {SenderOwner::ours, pid};
    CloseHandle(process);
    return found;
}

sockaddr_in ipv4_of(const PeerAddress& from) {
    sockaddr_in address;
    std::memcpy(&address, from.bytes, sizeof address);
    return address;
}

}  // namespace

const char* sender_check_open(tessel_socket, int port) {
    our_user = process_user(GetCurrentProcess());
    if (our_user.empty()) return "the user of this process cannot be read";
    PeerAddress self = socket_loopback_peer(port);
    if (sender_lookup(self, port).owner == SenderOwner::ours) return "";
    our_user.clear();
    return "the owners of UDP sockets cannot be read";
}

void sender_check_close() { our_user.clear(); }

SenderLookup sender_lookup(const PeerAddress& from, int) { return owner_of(ipv4_of(from)); }
