#include "lifecycle/peer_client.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/link_state.h"
#include "core/r_boundary.h"
#include "lifecycle/link.h"
#include "listener/session_key.h"
#include "platform/deadline.h"
#include "platform/file_api.h"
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

// Keeps a reply from one of `ports` that has not answered yet; true when
// it was kept.
bool keep_reply(const std::vector<int>& ports, int port, const std::vector<char>& buffer,
                long length, std::vector<std::vector<char>>& replies,
                std::vector<bool>& answered) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (ports[i] != port || answered[i]) continue;
        replies[i].assign(buffer.data(), buffer.data() + length);
        answered[i] = true;
        return true;
    }
    return false;
}

// Waits for replies until every port answered or the time is up (at most a
// day, as every wait of the link); once it is up, a reply already there is
// still read.
void collect_replies(const ClientSocket& client, const std::vector<int>& ports,
                     double timeout_seconds,
                     std::vector<std::vector<char>>& replies,
                     std::vector<bool>& answered) {
    const Deadline deadline(
        static_cast<int>(std::clamp(timeout_seconds * 1000.0, 0.0, 86400000.0)));
    std::size_t missing = ports.size();
    std::vector<char> buffer(65536);
    while (missing > 0) {
        const int left_ms = deadline.answer_left_ms();
        if (socket_wait_readable(client.get(), left_ms) <= 0) return;
        PeerAddress from;
        long n = socket_receive(client.get(), buffer.data(), buffer.size(), &from);
        // n < 0: an ICMP "port unreachable" from a closed port.
        if (n >= 0 && keep_reply(ports, sender_port(from), buffer, n, replies, answered))
            --missing;
        if (left_ms == 0) return;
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
    bool one_for_all = TYPEOF(payload) == RAWSXP;
    if (!one_for_all && (TYPEOF(payload) != VECSXP || Rf_length(payload) != port_count))
        throw RError("tessel: payload must be a raw vector or a list of one per port");
    std::vector<std::vector<char>> payloads;
    for (int i = 0; i < (one_for_all ? 1 : port_count); ++i) {
        SEXP bytes = one_for_all ? payload : VECTOR_ELT(payload, i);
        if (TYPEOF(bytes) != RAWSXP) throw RError("tessel: each payload must be a raw vector");
        payloads.emplace_back(RAW(bytes), RAW(bytes) + Rf_length(bytes));
    }
    double timeout_seconds = Rf_asReal(timeout);

    std::vector<int> ports(port_values, port_values + port_count);
    std::vector<std::vector<char>> replies(ports.size());
    std::vector<bool> answered(ports.size(), false);
    ClientSocket client;
    if (!client.ok()) throw RError("tessel: could not open a UDP socket");
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::vector<char>& bytes = payloads[one_for_all ? 0 : i];
        socket_send_loopback(client.get(), bytes.data(), bytes.size(), ports[i]);
    }
    collect_replies(client, ports, timeout_seconds, replies, answered);
    return tessel_r_safe([&] {
        SEXP result = PROTECT(Rf_allocVector(STRSXP, ports.size()));
        for (std::size_t i = 0; i < ports.size(); ++i)
            SET_STRING_ELT(result, i, answered[i] ? reply_text(replies[i]) : NA_STRING);
        UNPROTECT(1);
        return result;
    });
}

extern "C" SEXP tessel_key_files(SEXP dir_sexp) {
    if (TYPEOF(dir_sexp) != STRSXP || XLENGTH(dir_sexp) != 1 || STRING_ELT(dir_sexp, 0) == NA_STRING)
        throw RError("tessel: dir must be one string");
    std::string path = R_CHAR(STRING_ELT(dir_sexp, 0));
    struct Found {
        int port;
        std::string key;
        double changed;
    };
    std::vector<Found> found;
    ExchangeDirectory dir;
    if (file_open_directory(path.c_str(), dir).fault == DirectoryFault::none) {
        for (const std::string& name : file_names(dir, tessel_key_file_name("").c_str())) {
            PrivateFile file;
            Found key;
            // A key file is a line of at most 5 digits and one of 32.
            if (file_read_private(dir, name.c_str(), 64, file) &&
                tessel_key_file_read(file.text, key.port, key.key)) {
                key.changed = file.changed;
                found.push_back(key);
            }
        }
        file_close_directory(dir);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.changed > b.changed; });
    return tessel_r_safe([&] {
        R_xlen_t n = static_cast<R_xlen_t>(found.size());
        SEXP ports = PROTECT(Rf_allocVector(INTSXP, n));
        SEXP keys = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            INTEGER(ports)[i] = found[i].port;
            SET_STRING_ELT(keys, i, Rf_mkChar(found[i].key.c_str()));
        }
        SEXP result = PROTECT(Rf_allocVector(VECSXP, 2));
        SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
        SET_VECTOR_ELT(result, 0, ports);
        SET_VECTOR_ELT(result, 1, keys);
        SET_STRING_ELT(names, 0, Rf_mkChar("port"));
        SET_STRING_ELT(names, 1, Rf_mkChar("key"));
        Rf_setAttrib(result, R_NamesSymbol, names);
        UNPROTECT(4);
        return result;
    });
}

static bool is_single_string(SEXP value) {
    return TYPEOF(value) == STRSXP && XLENGTH(value) == 1 &&
           STRING_ELT(value, 0) != NA_STRING;
}

extern "C" SEXP tessel_notify(SEXP expression, SEXP server) {
    if (!is_single_string(expression) || !is_single_string(server))
        Rf_error("expression and server must each be one string");
    if (tessel_vimclient(tessel_notifier(), R_CHAR(STRING_ELT(expression, 0)),
                         R_CHAR(STRING_ELT(server, 0))) == ClientVerdict::unreachable)
        link_state.browser_open.store(0);
    return R_NilValue;
}
