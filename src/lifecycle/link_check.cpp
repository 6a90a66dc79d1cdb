// What tessel_check() asks of the library beyond its state: the exchange
// directory as the library judges it, and one harmless request to a Vim
// server. Neither changes the link's state.
#include "lifecycle/link_check.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/exchange_file.h"
#include "core/r_boundary.h"
#include "core/r_call.h"
#include "lifecycle/link.h"
#include "notify/notify_gate.h"
#include "platform/file_api.h"

namespace {

const char* delivery_name(Delivery delivery) {
    switch (delivery) {
    case Delivery::answered: return "answered";
    case Delivery::error_answer: return "error_answer";
    case Delivery::unanswered:
    case Delivery::timed_out: return "unanswered";
    case Delivery::busy: return "busy";
    case Delivery::unreachable:
    case Delivery::another_user:
    case Delivery::nobody_listens:
    case Delivery::neovim: return "unreachable";
    }
    return "unreachable";
}

// A named list of R values; the names are static texts.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> items) {
    R_xlen_t count = static_cast<R_xlen_t>(items.size());
    // The items' values must already be protected by the caller, since the allocations from here
    // on may run R's garbage collector. The result itself goes back unprotected.
    SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
    R_xlen_t i = 0;
    for (const auto& item : items) {
        SET_VECTOR_ELT(result, i, item.second);
        SET_STRING_ELT(names, i++, Rf_mkChar(item.first));
    }
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
}

// The pointer reaches into R's own string, so it holds only while `value` is kept from the
// collector. A non-character value, a length other than 1 and NA are refused; an empty string
// passes.
const char* single_string(SEXP value, const char* what) {
    if (TYPEOF(value) != STRSXP || XLENGTH(value) != 1 || STRING_ELT(value, 0) == NA_STRING)
        throw RError(std::string(what) + " must be one string");
    return R_CHAR(STRING_ELT(value, 0));
}

int cap_ms(SEXP cap_seconds) {
    double cap = Rf_asReal(cap_seconds);
    if (!(cap >= 0 && cap <= 10)) throw RError("cap_seconds must be from 0 to 10");
    return static_cast<int>(std::lround(cap * 1000));
}

}  // namespace

SEXP tessel_check_directory(SEXP path) {
    const char* dir = single_string(path, "path");
    ExchangeDirectory opened;
    std::string fault = tessel_directory_fault(file_open_directory(dir, opened));
    file_close_directory(opened);
    bool is_private = file_directory_is_private(dir);
    long long free_bytes = file_free_bytes(dir);
    SEXP result = R_NilValue;
    tessel_r_safe([&] {
        SEXP fault_value = PROTECT(Rf_mkString(fault.c_str()));
        SEXP is_private_value = PROTECT(Rf_ScalarLogical(is_private));
        SEXP free_value = PROTECT(Rf_ScalarReal(
            free_bytes < 0 ? NA_REAL : static_cast<double>(free_bytes)));
        result = named_list({{"fault", fault_value},
                             {"private", is_private_value},
                             {"free_bytes", free_value}});
        UNPROTECT(3);
    });
    return result;
}

SEXP tessel_check_server(SEXP server, SEXP cap_seconds) {
    std::string name = single_string(server, "server");
    ServerProbe probe = tessel_probe_server(tessel_notifier(), name, cap_ms(cap_seconds));
    SEXP result = R_NilValue;
    tessel_r_safe([&] {
        SEXP values[] = {
            PROTECT(Rf_ScalarLogical(probe.transport_ready)),
            PROTECT(Rf_mkString(probe.route.c_str())),
            PROTECT(Rf_mkString(delivery_name(probe.outcome.delivery))),
            PROTECT(Rf_mkString(probe.outcome.text.c_str())),
            PROTECT(Rf_ScalarLogical(probe.outcome.delivery == Delivery::another_user)),
            PROTECT(Rf_ScalarLogical(probe.outcome.delivery == Delivery::nobody_listens)),
            PROTECT(Rf_ScalarReal(probe.seconds))};
        result = named_list({{"transport_ready", values[0]},
                             {"route", values[1]},
                             {"delivery", values[2]},
                             {"text", values[3]},
                             {"another_user", values[4]},
                             {"nobody_listens", values[5]},
                             {"seconds", values[6]}});
        UNPROTECT(7);
    });
    return result;
}

SEXP tessel_check_display(SEXP cap_seconds) {
    DisplayProbe probe = tessel_probe_display(tessel_notifier(), cap_ms(cap_seconds));
    SEXP result = R_NilValue;
    tessel_r_safe([&] {
        SEXP state = PROTECT(Rf_mkString(probe.state.c_str()));
        SEXP names = PROTECT(tessel_string_vector(probe.names));
        result = named_list({{"state", state}, {"names", names}});
        UNPROTECT(2);
    });
    return result;
}
