/*
 * C++ failures and R jumps meet here: BoundaryEnd notes an exception while the C++ frames unwind,
 * finish then raises it in R, and the contained calls end a jump and report it as false or
 * nullptr.
 */
#include "core/r_boundary.h"

#include <Rinternals.h>

#include <cstdio>

#include "core/main_thread.h"

void BoundaryEnd::keep_message(const char* text, bool from_library) {
    failed_ = true;
    // The text is copied because the exception that owns it is gone before finish raises it.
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
        // Set last, so that a jump out of either call leaves the token null and the next call
        // starts over.
        token = made;
    }
    return token;
}

SEXP tessel_try_eval(SEXP expression, SEXP environment) {
    SEXP value = nullptr;
    if (!tessel_contained([&] { value = Rf_eval(expression, environment); })) return nullptr;
    return value;
}

SEXP tessel_try_eval_silent(SEXP expression, SEXP environment) {
    TESSEL_MAIN_THREAD_ONLY();
    int failed = 0;
    SEXP value = R_tryEvalSilent(expression, environment, &failed);
    return failed ? nullptr : value;
}
