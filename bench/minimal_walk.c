/* The reference for the after-command cost: list the global environment
   without sorting, look every name up, and evaluate search() once. */
#include <Rinternals.h>

SEXP minimal_walk(void) {
    SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, FALSE, FALSE));
    R_xlen_t n = XLENGTH(names);
    for (R_xlen_t i = 0; i < n; ++i)
        Rf_findVarInFrame3(R_GlobalEnv, Rf_installTrChar(STRING_ELT(names, i)), TRUE);
    SEXP call = PROTECT(Rf_lang1(Rf_install("search")));
    Rf_eval(call, R_GlobalEnv);
    UNPROTECT(2);
    return R_NilValue;
}
