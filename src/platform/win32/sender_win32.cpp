// The socket that sent a loopback datagram on Windows: the UDP table
// annotated with owning processes gives the process and the socket's local
// address, and the process's token's user is compared with ours. The table
// is read again once the process is open, since the open handle keeps its
// id from being reused.
#include "platform/sender_api.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/process_user.h"

const char* const SENDER_ID_KIND = "process";

namespace {

// The row of the UDP table that holds the sender's IPv4 address: the one
// bound to that address if there is one (it receives first), else one bound
// to every address.
struct UdpRow {
    long pid;  // 0 when no row holds the address; -1 when the table could not be read
    bool bound_to_address;
};

UdpRow owning_row(const sockaddr_in& sender) {
    ULONG size = 0;
    GetExtendedUdpTable(nullptr, &size, FALSE, AF_INET, UDP_TABLE_OWNER_PID, 0);
    std::vector<unsigned char> table(size);
    if (size == 0 || GetExtendedUdpTable(table.data(), &size, FALSE, AF_INET,
                                         UDP_TABLE_OWNER_PID, 0) != NO_ERROR)
        return {-1, false};
    const MIB_UDPTABLE_OWNER_PID* rows = reinterpret_cast<MIB_UDPTABLE_OWNER_PID*>(table.data());
    UdpRow found = {0, false};
    for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
        const MIB_UDPROW_OWNER_PID& row = rows->table[i];
        if (static_cast<u_short>(row.dwLocalPort) != sender.sin_port) continue;
        if (row.dwLocalAddr == sender.sin_addr.s_addr)
            return {static_cast<long>(row.dwOwningPid), true};
        if (row.dwLocalAddr == INADDR_ANY && found.pid == 0)
            found = {static_cast<long>(row.dwOwningPid), false};
    }
    return found;
}

// The table tells the owner and the local address, not the peer: whether
// the socket is connected is not known. A process and its port name the
// socket while the process holds the port.
SenderLookup owner_of(const sockaddr_in& sender, std::vector<unsigned char>& our_user) {
    UdpRow row = owning_row(sender);
    long pid = row.pid;
    if (pid < 0) return {SenderOwner::lookup_error, static_cast<long>(GetLastError())};
    if (pid == 0) return {SenderOwner::no_socket, 0};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return {SenderOwner::other_user, pid};
    SenderLookup found = {SenderOwner::other_user, pid};
    DWORD exit_code = 0;
    std::vector<unsigned char> user = process_user(process);
    UdpRow again = owning_row(sender);
    if (again.pid != pid || again.bound_to_address != row.bound_to_address ||
        !GetExitCodeProcess(process, &exit_code) || exit_code != STILL_ACTIVE)
        found = {SenderOwner::no_socket, 0};
    else if (!user.empty() && !our_user.empty() && EqualSid(user.data(), our_user.data()))
        found = {SenderOwner::ours, pid};
    CloseHandle(process);
    if (found.owner == SenderOwner::no_socket) return found;
    found.bound_to_address = row.bound_to_address ? Known::yes : Known::no;
    found.identity = (static_cast<std::uint64_t>(pid) << 16) | ntohs(sender.sin_port);
    return found;
}

sockaddr_in ipv4_of(const PeerAddress& from) {
    sockaddr_in address;
    std::memcpy(&address, from.bytes, sizeof address);
    return address;
}

}  // namespace

const char* SenderCheck::open(tessel_socket, int port) {
    our_user_ = process_user(GetCurrentProcess());
    if (our_user_.empty()) return "the user of this process cannot be read";
    PeerAddress self = socket_loopback_peer(port);
    if (lookup(self, port).owner == SenderOwner::ours) return "";
    our_user_.clear();
    return "the owners of UDP sockets cannot be read";
}

void SenderCheck::close() { our_user_.clear(); }

SenderLookup SenderCheck::lookup(const PeerAddress& from, int) {
    return owner_of(ipv4_of(from), our_user_);
}

// Windows keeps its dynamic port range to itself (netsh shows it): the rule
// on it is not applied here.
bool SenderCheck::ephemeral_ports(int&, int&) const { return false; }
