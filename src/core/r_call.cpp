#include "core/main_thread.h"
#include "core/r_call.h"

#include <Rinternals.h>

namespace {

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
    SEXP parsed = R_NilValue;
    ParseStatus parse_status = PARSE_ERROR;
    if (!tessel_contained([&] { parsed = R_ParseVector(text, -1, &parse_status, R_NilValue); })) {
        *status = PARSE_ERROR;
        return R_NilValue;
    }
    *status = parse_status;
    return parsed;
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

SEXP tessel_string_vector(const std::vector<std::string>& texts) {
    SEXP out = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i)
        SET_STRING_ELT(out, static_cast<R_xlen_t>(i), Rf_mkChar(texts[i].c_str()));
    UNPROTECT(1);
    return out;
}
