// Calls into R that may raise an R error, and the containment of the
// library's own work on R's main thread.
//
// R leaves a failing call by a longjmp, which would skip the destructors of
// C++ frames. So every piece of the library's work runs inside one
// containment boundary (tessel_run_protected), and every stretch of R calls
// made while a C++ object with a destructor is alive runs inside
// tessel_r_guard: R's jump is caught at the guard, turned into a C++
// exception that unwinds the C++ frames, and resumed at the boundary, where
// it ends. No R error, interrupt or allocation failure leaves the boundary.
#pragma once

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <type_traits>

// Evaluates `expression` in `environment`. Returns the value, or nullptr when
// R signalled an error. The caller protects the value.
SEXP tessel_try_eval(SEXP expression, SEXP environment);

// The same, without printing R's error message: for the tree writers'
// own calls, whose failures show in the trees.
SEXP tessel_try_eval_silent(SEXP expression, SEXP environment);

// Parses all of `text` (a character vector). Sets `status`; an R error
// raised by the parser reads as PARSE_ERROR. The caller protects the result.
SEXP tessel_try_parse(SEXP text, ParseStatus* status);

// True when R runs no R code at the moment (idle at its prompt, or in the
// event loop at top level): no function's frame is on its stack.
bool tessel_r_at_top_level();

// The containment boundary: runs `body(context)`; false when R unwound out
// of it (an error, an interrupt, an allocation failure) or a C++ exception
// ended it. R has printed its error message then; the caller carries on.
bool tessel_run_protected(void (*body)(void*), void* context);

// The function `name` of R's base package, whatever the workspace defines.
SEXP tessel_base_function(const char* name);

// The first element (a CHARSXP) of a character vector of length 1 or more,
// or R_NilValue. Of a long deferred vector only that element is made: R's
// subsetting leaves the rest deferred, where reading the element directly
// would expand them all. The caller protects the result.
SEXP tessel_first_string(SEXP strings);

// The environment of a loaded namespace, or R_NilValue; never loads one.
SEXP tessel_loaded_namespace(const char* name);

// Thrown by tessel_r_guard while R unwinds; only the boundary catches it.
struct RUnwind {
    SEXP token;
};

// The continuation token that guards hand to R_UnwindProtect.
SEXP tessel_unwind_token();

// How a body run between R frames ended: R unwinding through it, a C++
// failure, or neither. No exception may pass into R's C frames.
struct BodyEnd {
    SEXP unwinding = nullptr;
    char failure[128] = "";
};

template <class Body>
BodyEnd tessel_run_catching(Body& body) {
    BodyEnd end;
    try {
        body();
    } catch (const RUnwind& unwind) {
        end.unwinding = unwind.token;
    } catch (const std::bad_alloc&) {
        std::snprintf(end.failure, sizeof end.failure, "out of memory");
    } catch (const std::exception& e) {
        std::snprintf(end.failure, sizeof end.failure, "%s", e.what());
    }
    return end;
}

// Called once the exception is gone: resumes R's jump, or raises the C++
// failure as an R error; returns when the body ended normally.
void tessel_finish_body(const BodyEnd& end);

// Calls `code` (no C++ object with a destructor may live inside it, but for
// protection scopes: R restores its protection stack when it jumps). When R
// unwinds out of it, throws RUnwind after R has left the call; a C++
// exception raised inside becomes an R error first.
template <class Code>
void tessel_r_guard(Code&& code) {
    using Body = std::remove_reference_t<Code>;
    std::jmp_buf jump;
    SEXP token = tessel_unwind_token();
    if (setjmp(jump) != 0) throw RUnwind{token};
    R_UnwindProtect(
        [](void* data) -> SEXP {
            tessel_finish_body(tessel_run_catching(*static_cast<Body*>(data)));
            return R_NilValue;
        },
        const_cast<void*>(static_cast<const void*>(&code)),
        [](void* data, Rboolean jumped) {
            if (jumped) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
        },
        &jump, token);
}
