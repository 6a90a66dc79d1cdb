#include "core/r_boundary.h"

#include <Rinternals.h>

#include <cstdio>

#include "core/main_thread.h"

void BoundaryEnd::keep_message(const char* text, bool from_library) {
    failed_ = true;
    std::snprintf(message_, sizeof message_, from_library ? "%s [tessel]" : "%s", text);
}

void BoundaryEnd::finish() const {
    if (unwinding_ != nullptr) R_ContinueUnwind(unwinding_);
    if (failed_) Rf_error("%s", message_);
}

bool tessel_contained_call(void (*body)(void*), void* context) {
    TESSEL_MAIN_THREAD_ONLY();
    return R_ToplevelExec(body, context) == TRUE;
}

SEXP tessel_unwind_token() {
    TESSEL_MAIN_THREAD_ONLY();
    // Made on first use and kept for the life of the process (a static
    // initialiser could be left half done by an R jump).
    static SEXP token = nullptr;
    if (token == nullptr) {
        SEXP made = R_MakeUnwindCont();
        R_PreserveObject(made);
        token = made;
    }
    return token;
}
