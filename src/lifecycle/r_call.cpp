/*
 * Calls into R whose errors come back as return values: nullptr from an evaluation, PARSE_ERROR
 * from the parser, false from a protected body. Parsing and protected bodies go through
 * R_ToplevelExec, which passes its function a single pointer, so ParseCall carries the text in and
 * the outcome out.
 */
#include "lifecycle/r_call.h"

#include <Rinternals.h>

SEXP tessel_try_eval(SEXP expression, SEXP environment) {
    int failed = 0;
    SEXP value = R_tryEval(expression, environment, &failed);
    return failed ? nullptr : value;
}

SEXP tessel_try_eval_silent(SEXP expression, SEXP environment) {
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

}  // namespace

SEXP tessel_try_parse(SEXP text, ParseStatus* status) {
    ParseCall call = {text, PARSE_ERROR, R_NilValue};
    // After an error `call` may be only partly filled, so fixed values are returned instead.
    if (!R_ToplevelExec(parse_body, &call)) {
        *status = PARSE_ERROR;
        return R_NilValue;
    }
    *status = call.status;
    return call.result;
}

bool tessel_run_protected(void (*body)(void*), void* context) {
    return R_ToplevelExec(body, context) == TRUE;
}

bool tessel_r_at_top_level() {
    static SEXP frame_count_call = nullptr;
    if (frame_count_call == nullptr) {
        frame_count_call = Rf_lang1(Rf_install("sys.nframe"));
        R_PreserveObject(frame_count_call);
    }
    // An error, or a result other than one integer, counts as R being busy.
    SEXP depth = tessel_try_eval(frame_count_call, R_GlobalEnv);
    return depth != nullptr && TYPEOF(depth) == INTSXP && Rf_length(depth) == 1 &&
           INTEGER(depth)[0] == 0;
}
