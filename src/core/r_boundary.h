// The one boundary between R and the library's C++ code.
//
// R leaves a failing call by a longjmp, which skips the destructors of the
// C++ frames it crosses, and a C++ exception must never pass through R's C
// frames. One rule keeps the two apart:
//
//   Everything that R calls (a .Call or .C routine, the loader's calls, the
//   task callback, an input handler, a window procedure) runs its body
//   inside the boundary, and inside that body an R call that may raise an
//   R error while a C++ object with a destructor is alive runs inside
//   tessel_r_safe.
//
// At the boundary a C++ exception becomes an R error once the C++ frames
// are gone: RError raises its message as it is, std::bad_alloc raises
// "out of memory [tessel]", any other std::exception "<what> [tessel]". An
// R error (or an interrupt) raised inside tessel_r_safe becomes the C++
// exception RUnwind there, unwinds the C++ frames to the boundary, and R's
// jump continues from the boundary. tessel_r_safe nests: each level lets
// its own frames go and passes the jump on.
//
// Where R's jump goes from the boundary is the entry's one choice:
//   tessel_entry      on to R's caller, as for any function of R's (the
//                     .Call and .C routines, the loader's calls);
//   tessel_contained  nowhere: it ends at the boundary, R prints its message
//                     there as at the prompt, and the caller carries on
//                     (what R's event loop calls, the task callback, a job
//                     from Vim, and the library's own calls into R whose
//                     failure it expects: tessel_try_eval).
//
// An allocation that fails is a C++ failure like any other: code that takes
// heap memory for the library's own use checks the result and throws
// std::bad_alloc, so that it reaches R as an R error and no null pointer is
// used.
#pragma once

#include <Rinternals.h>

#include <csetjmp>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

// An R error to raise at the boundary, with this message as it is.
struct RError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by tessel_r_safe while R unwinds; only the boundary catches it.
struct RUnwind {
    SEXP token;
};

// The continuation token that tessel_r_safe hands to R_UnwindProtect.
SEXP tessel_unwind_token();

// How a body run inside the boundary ended: R unwinding through it, a C++
// failure (with the message to raise), or neither. It holds no C++ object
// with a destructor, so that R may leave the frame that holds it.
class BoundaryEnd {
public:
    template <class Body>
    void run(Body& body) {
        try {
            body();
        } catch (const RUnwind& unwind) {
            unwinding_ = unwind.token;
        } catch (const RError& e) {
            keep_message(e.what(), false);
        } catch (const std::bad_alloc&) {
            keep_message("out of memory", true);
        } catch (const std::exception& e) {
            keep_message(e.what(), true);
        } catch (...) {
            keep_message("unexpected failure", true);
        }
    }

    // Called once the exception is gone: resumes R's jump, or raises the
    // C++ failure as an R error; returns when the body ended normally.
    void finish() const;

private:
    void keep_message(const char* text, bool from_library);

    SEXP unwinding_ = nullptr;
    bool failed_ = false;
    char message_[8192];  // as long as R's own error messages; set with failed_
};

// Runs `body()` inside the boundary and returns its value; R's jump and C++
// failures continue into R's caller as R errors.
template <class Body>
auto tessel_entry(Body&& body) -> decltype(body()) {
    using Value = decltype(body());
    BoundaryEnd end;
    if constexpr (std::is_void_v<Value>) {
        end.run(body);
        end.finish();
    } else {
        Value value{};
        auto keep_value = [&] { value = body(); };
        end.run(keep_value);
        end.finish();
        return value;
    }
}

// R's part of tessel_contained: runs body(context) where R's jumps end
// (R_ToplevelExec); false when one did. Only tessel_contained calls it.
bool tessel_contained_call(void (*body)(void*), void* context);

// Runs `body()` inside the boundary; an R error, an interrupt or a C++
// failure ends here, after R printed its message. False then.

template <class Body>
bool tessel_contained(Body&& body) {
    using Code = std::remove_reference_t<Body>;
    return tessel_contained_call(
        [](void* data) { tessel_entry(*static_cast<Code*>(data)); },
        const_cast<void*>(static_cast<const void*>(&body)));
}

// Evaluates `expression` in `environment`, contained. Returns the value, or
// nullptr when R signalled an error (R printed it). The caller protects the
// value.
SEXP tessel_try_eval(SEXP expression, SEXP environment);

// The same, without R's message: for the tree writers' own calls, whose
// failures show in the trees. (R_tryEvalSilent: R's contained evaluation,
// the one that can hold R's message back.)
SEXP tessel_try_eval_silent(SEXP expression, SEXP environment);

// A callback for R's event loop that runs `Callback` contained.
template <void (*Callback)()>
void tessel_contained_callback() {
    tessel_contained(Callback);
}

// The routine `Function` as R calls it: BoundaryEntry<f>::run calls f
// inside tessel_entry, BoundaryEntry<f>::run_contained (a .Call routine that
// returns NULL) inside tessel_contained.
template <auto Function>
struct BoundaryEntry;

template <class Result, class... Args, Result (*Function)(Args...)>
struct BoundaryEntry<Function> {
    static Result run(Args... args) {
        return tessel_entry([&] { return Function(args...); });
    }
    static SEXP run_contained(Args... args) {
        tessel_contained([&] { Function(args...); });
        return R_NilValue;
    }
};

// Runs `code()` (R calls; no C++ object with a destructor may live inside
// it but for protection scopes, which R restores when it jumps) and returns
// its value. When R unwinds out of it, throws RUnwind once R has left the
// call; a C++ exception raised inside becomes an R error first.
template <class Code>
auto tessel_r_safe(Code&& code) -> decltype(code()) {
    using Value = decltype(code());
    if constexpr (!std::is_void_v<Value>) {
        Value value{};
        tessel_r_safe([&] { value = code(); });
        return value;
    } else {
        using Body = std::remove_reference_t<Code>;
        std::jmp_buf jump;
        SEXP token = tessel_unwind_token();
        if (setjmp(jump) != 0) throw RUnwind{token};
        R_UnwindProtect(
            [](void* data) -> SEXP {
                tessel_entry(*static_cast<Body*>(data));
                return R_NilValue;
            },
            const_cast<void*>(static_cast<const void*>(&code)),
            [](void* data, Rboolean jumped) {
                if (jumped) std::longjmp(*static_cast<std::jmp_buf*>(data), 1);
            },
            &jump, token);
        // R keeps the last value in the token: let it go.
        SETCAR(token, R_NilValue);
    }
}
