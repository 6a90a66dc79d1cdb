#include "core/main_thread.h"
#include "core/r_call.h"

#include <Rinternals.h>

SEXP tessel_try_eval(SEXP expression, SEXP environment) {
    TESSEL_MAIN_THREAD_ONLY();
    int failed = 0;
    SEXP value = R_tryEval(expression, environment, &failed);
    return failed ? nullptr : value;
}

SEXP tessel_try_eval_silent(SEXP expression, SEXP environment) {
    TESSEL_MAIN_THREAD_ONLY();
    int failed = 0;
    SEXP value = R_tryEvalSilent(expression, environment, &failed);
    return failed ? nullptr : value;
}

namespace {

struct ParseCall {
    SEXP text;
    ParseStatus status;
    SEXP result;
};

void parse_body(void* data) {
    ParseCall* call = static_cast<ParseCall*>(data);
    call->result = R_ParseVector(call->text, -1, &call->status, R_NilValue);
}

// A value kept for the life of the process, made on first use. (A static
// initialiser could be left half done by an R jump.)
SEXP preserved(SEXP& slot, SEXP (*make)()) {
    if (slot == nullptr) {
        SEXP value = make();
        R_PreserveObject(value);
        slot = value;
    }
    return slot;
}

}  // namespace

SEXP tessel_try_parse(SEXP text, ParseStatus* status) {
    TESSEL_MAIN_THREAD_ONLY();
    ParseCall call = {text, PARSE_ERROR, R_NilValue};
    if (!tessel_contained_call(parse_body, &call)) {
        *status = PARSE_ERROR;
        return R_NilValue;
    }
    *status = call.status;
    return call.result;
}

bool tessel_run_protected(void (*body)(void*), void* context) {
    return tessel_contained([body, context] { body(context); });
}

SEXP tessel_base_function(const char* name) {
    TESSEL_MAIN_THREAD_ONLY();
    // Every name of base is bound in its namespace's own frame, so the
    // lookup never reaches the global environment behind it.
    return Rf_findFun(Rf_install(name), R_BaseNamespace);
}

SEXP tessel_first_string(SEXP strings) {
    if (!ALTREP(strings) || XLENGTH(strings) == 1) return STRING_ELT(strings, 0);
    SEXP first = PROTECT(Rf_ScalarInteger(1));
    SEXP call = PROTECT(Rf_lang3(tessel_base_function("["), strings, first));
    SEXP head = tessel_try_eval_silent(call, R_BaseNamespace);
    UNPROTECT(2);
    if (head == nullptr || TYPEOF(head) != STRSXP || XLENGTH(head) == 0) return R_NilValue;
    PROTECT(head);
    SEXP element = STRING_ELT(head, 0);
    UNPROTECT(1);
    return element;
}

SEXP tessel_loaded_namespace(const char* name) {
    TESSEL_MAIN_THREAD_ONLY();
    SEXP argument = PROTECT(Rf_mkString(name));
    SEXP lookup = PROTECT(Rf_lang2(tessel_base_function(".getNamespace"), argument));
    SEXP found = tessel_try_eval_silent(lookup, R_BaseNamespace);
    UNPROTECT(2);
    return found != nullptr && TYPEOF(found) == ENVSXP ? found : R_NilValue;
}

bool tessel_r_at_top_level() {
    static SEXP frame_count_call = nullptr;
    preserved(frame_count_call, [] { return Rf_lang1(tessel_base_function("sys.nframe")); });
    SEXP depth = tessel_try_eval(frame_count_call, R_BaseNamespace);
    return depth != nullptr && TYPEOF(depth) == INTSXP && Rf_length(depth) == 1 &&
           INTEGER(depth)[0] == 0;
}
