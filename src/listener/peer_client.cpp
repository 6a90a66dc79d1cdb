#include "listener/peer_client.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "core/r_boundary.h"
#include "platform/socket_api.h"

namespace {

// Closes the client's socket on every path, R errors included.
class ClientSocket {
public:
    ClientSocket() : s_(socket_open_udp()) {}
    ~ClientSocket() { socket_close(s_); }
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;
    tessel_socket get() const { return s_; }
    bool ok() const { return s_ != TESSEL_NO_SOCKET; }

private:
    tessel_socket s_;
};

int sender_port(const PeerAddress& from) {
    return (from.bytes[2] << 8) | from.bytes[3];  // sin_port, network order
}

// Waits for replies until every port answered or the time is up.
void collect_replies(const ClientSocket& client, const std::vector<int>& ports,
                     double timeout_seconds,
                     std::vector<std::vector<char>>& replies,
                     std::vector<bool>& answered) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(
                                       std::chrono::duration<double>(timeout_seconds));
    std::size_t missing = ports.size();
    std::vector<char> buffer(65536);
    while (missing > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - clock::now()).count();
        if (left < 0 || socket_wait_readable(client.get(), static_cast<int>(left)) <= 0)
            return;
        PeerAddress from;
        long n = socket_receive(client.get(), buffer.data(), buffer.size(), &from);
        if (n < 0) continue;  // an ICMP "port unreachable" from a closed port
        int port = sender_port(from);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (ports[i] != port || answered[i]) continue;
            replies[i].assign(buffer.data(), buffer.data() + n);
            answered[i] = true;
            --missing;
            break;
        }
    }
}

// A reply's text, up to a zero byte if one slipped in.
SEXP reply_text(const std::vector<char>& reply) {
    std::size_t length = strnlen(reply.data(), reply.size());
    return Rf_mkCharLenCE(reply.data(), static_cast<int>(length), CE_NATIVE);
}

}  // namespace

// Runs inside the boundary (registration.cpp). R's arguments are read before
// any C++ object is made; the result is made inside tessel_r_safe.
extern "C" SEXP tessel_udp_exchange(SEXP ports_sexp, SEXP payload,
                                    SEXP timeout) {
    const int* port_values = INTEGER(ports_sexp);
    int port_count = Rf_length(ports_sexp);
    const Rbyte* payload_bytes = RAW(payload);
    int payload_size = Rf_length(payload);
    double timeout_seconds = Rf_asReal(timeout);

    std::vector<int> ports(port_values, port_values + port_count);
    std::vector<char> bytes(payload_bytes, payload_bytes + payload_size);
    std::vector<std::vector<char>> replies(ports.size());
    std::vector<bool> answered(ports.size(), false);
    ClientSocket client;
    if (!client.ok()) throw RError("tessel: could not open a UDP socket");
    for (int port : ports)
        socket_send_loopback(client.get(), bytes.data(), bytes.size(), port);
    collect_replies(client, ports, timeout_seconds, replies, answered);
    return tessel_r_safe([&] {
        SEXP result = PROTECT(Rf_allocVector(STRSXP, ports.size()));
        for (std::size_t i = 0; i < ports.size(); ++i)
            SET_STRING_ELT(result, i, answered[i] ? reply_text(replies[i]) : NA_STRING);
        UNPROTECT(1);
        return result;
    });
}
