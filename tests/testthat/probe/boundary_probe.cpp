// A test library that test-faults.R builds from the package's boundary
// (src/core/r_boundary.*) and loads into a child R: its routines fail in
// each way that an entry can, while C++ objects with destructors are alive,
// and count the destructors that ran.
#include <R_ext/Rdynload.h>
#include <R_ext/eventloop.h>
#include <Rinternals.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "core/r_boundary.h"

namespace {

int destructors_run = 0;

struct Counted {
    ~Counted() { ++destructors_run; }
};

void fail(const std::string& how) {
    Counted alive;
    if (how == "r_error") {
        tessel_r_safe([] { Rf_error("the probe's R error"); });
    } else if (how == "r_allocation") {
        tessel_r_safe([] { return Rf_allocVector(REALSXP, R_xlen_t(1) << 52); });
    } else if (how == "cpp_allocation") {
        // Called directly, operator new is never elided, as a new-expression
        // whose memory goes unused may be.
        volatile std::size_t size = SIZE_MAX / 4;
        ::operator delete(::operator new(size));
    } else if (how == "bad_alloc") {
        throw std::bad_alloc();
    } else if (how == "exception") {
        throw std::runtime_error("the probe's failure");
    } else if (how == "r_error_message") {
        throw RError("the probe's message");
    }
}

std::string text(SEXP how) { return R_CHAR(STRING_ELT(how, 0)); }

SEXP probe_fail(SEXP how) {
    fail(text(how));
    return R_NilValue;
}

SEXP probe_destructors() { return Rf_ScalarInteger(destructors_run); }

// An input handler on a pipe, as the package's hand-off installs one: it
// fails once, the next time R's event loop finds the pipe readable.
int event_pipe[2] = {-1, -1};
InputHandler* handler = nullptr;
std::string event_failure;

void on_event() {
    removeInputHandler(&R_InputHandlers, handler);
    handler = nullptr;
    ::close(event_pipe[0]);
    ::close(event_pipe[1]);
    fail(event_failure);
}

void on_readable(void*) { tessel_contained_callback<on_event>(); }

SEXP probe_fail_on_event(SEXP how) {
    event_failure = text(how);
    if (::pipe(event_pipe) != 0) throw std::runtime_error("no pipe");
    handler = addInputHandler(R_InputHandlers, event_pipe[0], on_readable, 0);
    char byte = 1;
    if (::write(event_pipe[1], &byte, 1) != 1) throw std::runtime_error("no write");
    return R_NilValue;
}

template <class Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

const R_CallMethodDef call_methods[] = {
    {"probe_fail", routine(&BoundaryEntry<probe_fail>::run), 1},
    {"probe_fail_contained", routine(&BoundaryEntry<probe_fail>::run_contained), 1},
    {"probe_fail_on_event", routine(&BoundaryEntry<probe_fail_on_event>::run), 1},
    {"probe_destructors", routine(&BoundaryEntry<probe_destructors>::run), 0},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_boundary_probe(DllInfo* dll) {
    R_registerRoutines(dll, nullptr, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
