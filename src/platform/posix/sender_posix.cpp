// The socket that sent a loopback datagram. On Linux one exact
// NETLINK_SOCK_DIAG lookup of the 4-tuple (a few microseconds whatever the
// number of sockets), which also tells the socket's receive address, its
// peer and its cookie; elsewhere no lookup exists.
#include "platform/sender_api.h"
#include "platform/posix/posix_features.h"

// Tells whether the socket that sent a loopback datagram belongs to our own user. Opening prepares
// the listener and a netlink socket, then tries the check out by looking up the listener itself;
// lookups need that open to have succeeded. A lookup sends a numbered request, waits for the
// answer of that number and turns it into an owner with details of the socket. Where sock_diag is
// absent, opening gives a reason and a lookup is an error.
const char* const SENDER_ID_KIND = "uid";

#if TESSEL_HAVE_SOCK_DIAG

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The uid the kernel shows for an owner that has no mapping in our user namespace. 65534 stands
// when the file cannot be opened or holds no number.
unsigned read_overflow_uid() {
    unsigned uid = 65534;
    if (std::FILE* file = std::fopen("/proc/sys/kernel/overflowuid", "r")) {
        if (std::fscanf(file, "%u", &uid) != 1) uid = 65534;
        std::fclose(file);
    }
    return uid;
}

// Header and payload lie back to back and go out in one send, so the size of the struct is also
// the message length in the header.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

sockaddr_in ipv4_of(const PeerAddress& from) {
    sockaddr_in address;
    std::memcpy(&address, from.bytes, sizeof address);
    return address;
}

// The sending socket's local address is the sender's; the kernel looks it
// up as the socket that would receive from the listener's address.
DiagRequest request_for(const sockaddr_in& sender, int port, int interface, int family,
                        unsigned sequence) {
    DiagRequest message;
    std::memset(&message, 0, sizeof message);
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    inet_diag_req_v2& r = message.request;
    r.sdiag_family = static_cast<unsigned char>(family);
    r.sdiag_protocol = IPPROTO_UDP;
    r.idiag_states = ~0U;
    // Source is the listener and destination the sender: for a listener on port 5000 and a
    // datagram from port 40000, sport is 5000 and dport 40000. The answer describes the found
    // socket from its own side, so there sport is 40000.
    r.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
    r.id.idiag_sport = htons(static_cast<uint16_t>(port));
    r.id.idiag_dst[0] = sender.sin_addr.s_addr;
    r.id.idiag_dport = sender.sin_port;
    r.id.idiag_if = static_cast<unsigned>(interface);
    // No cookie is known yet, and this value tells the kernel not to compare one.
    r.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    r.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (family == AF_INET6) {
        // A dual-stack socket holds the IPv4 addresses mapped: ::ffff:a.b.c.d.
        r.id.idiag_src[2] = htonl(0xffff);
        r.id.idiag_src[3] = htonl(INADDR_LOOPBACK);
        r.id.idiag_dst[2] = htonl(0xffff);
        r.id.idiag_dst[3] = sender.sin_addr.s_addr;
    }
    return message;
}

SenderLookup answer_of(const char* data, ssize_t length, const DiagRequest& asked,
                       unsigned overflow_uid) {
    const nlmsghdr* header = reinterpret_cast<const nlmsghdr*>(data);
    // errno is still that of the recv in lookup_family; an expired receive timeout arrives here as
    // EAGAIN.
    if (length < 0) return {SenderOwner::lookup_error, errno};
    if (!NLMSG_OK(header, static_cast<unsigned>(length)) ||
        header->nlmsg_seq != asked.header.nlmsg_seq)
        return {SenderOwner::lookup_error, EPROTO};
    if (header->nlmsg_type == NLMSG_ERROR) {
        const nlmsgerr* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
        // Netlink carries errors as negative errno values. ENOENT means that no socket matched,
        // which is an answer and not a failure: lookup then asks for the next family.
        if (failure->error == -ENOENT) return {SenderOwner::no_socket, 0};
        return {SenderOwner::lookup_error, -failure->error};
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
        header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return {SenderOwner::lookup_error, EPROTO};
    const inet_diag_msg* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // A socket on another port than the sender's did not send the datagram.
    if (found->id.idiag_sport != asked.request.id.idiag_dport) return {SenderOwner::no_socket, 0};
    // Unmapped users all show the overflow uid, so a match with our own uid proves nothing when
    // that is its value.
    bool ours = found->idiag_uid == geteuid() && found->idiag_uid != overflow_uid;
    SenderLookup lookup = {ours ? SenderOwner::ours : SenderOwner::other_user,
                           static_cast<long>(found->idiag_uid)};
    // The receive address: 0 (all of it, for IPv6) is every address.
    const __be32* address = found->id.idiag_src;
    bool wildcard = address[0] == 0 &&
                    (found->idiag_family != AF_INET6 || (address[1] | address[2] | address[3]) == 0);
    lookup.bound_to_address = wildcard ? Known::no : Known::yes;
    lookup.connected = found->id.idiag_dport != 0 ? Known::yes : Known::no;
    // The kernel hands the cookie over as two 32-bit halves, the low one first: halves 2 and 1
    // give 0x100000002. All ones means no cookie, and identity then keeps its initial value.
    std::uint64_t cookie = (static_cast<std::uint64_t>(found->id.idiag_cookie[1]) << 32) |
                           found->id.idiag_cookie[0];
    if (cookie != ~std::uint64_t{0}) lookup.identity = cookie;
    return lookup;
}

// One request on `diag_socket`, numbered `sequence`, and its answer.
SenderLookup lookup_family(int diag_socket, unsigned sequence, unsigned overflow_uid,
                           const sockaddr_in& sender, int port, int interface, int family) {
    DiagRequest asked = request_for(sender, port, interface, family, sequence);
    if (::send(diag_socket, &asked, sizeof asked, 0) != static_cast<ssize_t>(sizeof asked))
        return {SenderOwner::lookup_error, errno};
    alignas(nlmsghdr) char answer[1024];
    ssize_t n;
    do {
        n = ::recv(diag_socket, answer, sizeof answer, 0);
        // An answer to an earlier request that timed out is skipped.
    } while ((n < 0 && errno == EINTR) ||
             (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) &&
              reinterpret_cast<nlmsghdr*>(answer)->nlmsg_seq != asked.header.nlmsg_seq));
    return answer_of(answer, n, asked, overflow_uid);
}

}  // namespace

const char* SenderCheck::open(tessel_socket listener, int port) {
    close();
    int on = 1;
    if (::setsockopt(listener, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
        return "the listener cannot learn the interface of a datagram";
    diag_socket_ = posix::open_socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG, posix::Blocking::yes);
    if (diag_socket_ < 0) return "socket diagnostics are not available";
    timeval limit = {0, 200000};  // the kernel answers in microseconds
    ::setsockopt(diag_socket_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    port_range_file_ = ::open("/proc/sys/net/ipv4/ip_local_port_range", O_RDONLY | O_CLOEXEC);
    PeerAddress self = socket_loopback_peer(port);
    // Must come before the lookup, which compares the uid found with it.
    overflow_uid_ = read_overflow_uid();
    // The listener's own address serves as the sender here, so the socket must already be bound to
    // this port.
    SenderLookup own = lookup(self, port);
    // R itself without a uid of its own: the check works and refuses all.
    bool unmapped = own.owner == SenderOwner::other_user && own.id == overflow_uid_ &&
                    geteuid() == overflow_uid_;
    if (own.owner == SenderOwner::ours || unmapped) return "";
    close();
    return "the kernel does not tell who owns a UDP socket";
}

void SenderCheck::close() {
    if (diag_socket_ >= 0) ::close(diag_socket_);
    if (port_range_file_ >= 0) ::close(port_range_file_);
    diag_socket_ = port_range_file_ = -1;
}

bool SenderCheck::ephemeral_ports(int& low, int& high) const {
    char text[64];
    // Reading at offset 0 gives the current range on each call without reopening the file. A text
    // of "32768 60999" yields low 32768 and high 60999.
    ssize_t n = port_range_file_ < 0 ? -1 : ::pread(port_range_file_, text, sizeof text - 1, 0);
    if (n <= 0) return false;
    text[n] = '\0';
    return std::sscanf(text, "%d %d", &low, &high) == 2;
}

SenderLookup SenderCheck::lookup(const PeerAddress& from, int port) {
    sockaddr_in sender = ipv4_of(from);
    // Each request takes a fresh number, so a late answer to one that timed out cannot pass for
    // the answer to this one.
    SenderLookup found = lookup_family(diag_socket_, ++sequence_, overflow_uid_, sender, port,
                                       from.interface_index, AF_INET);
    if (found.owner != SenderOwner::no_socket) return found;
    return lookup_family(diag_socket_, ++sequence_, overflow_uid_, sender, port,
                         from.interface_index, AF_INET6);
}

#else

const char* SenderCheck::open(tessel_socket, int) {
    return "this system does not tell who owns a UDP socket";
}

void SenderCheck::close() {}

SenderLookup SenderCheck::lookup(const PeerAddress&, int) { return {SenderOwner::lookup_error, 0}; }

bool SenderCheck::ephemeral_ports(int&, int&) const { return false; }

#endif
