#include "browser/workspace_value.h"

#include "lifecycle/r_call.h"

namespace {

SEXP active_value(SEXP symbol) {
    // get() calls the binding's function; its errors must not unwind here.
    SEXP call = PROTECT(Rf_lang3(Rf_install("get"), Rf_ScalarString(PRINTNAME(symbol)),
                                 R_GlobalEnv));
    SEXP value = tessel_try_eval_silent(call, R_BaseEnv);
    UNPROTECT(1);
    return value != nullptr ? value : R_NilValue;
}

}  // namespace

WorkspaceValue::WorkspaceValue(SEXP name, WorkspacePass& pass) {
    SEXP symbol = Rf_installTrChar(name);
    if (pass.code_ran && !R_existsVarInFrame(R_GlobalEnv, symbol)) {
        value_ = R_UnboundValue;
    } else if (R_BindingIsActive(symbol, R_GlobalEnv)) {
        pass.code_ran = true;
        value_ = active_value(symbol);
    } else {
        value_ = Rf_findVarInFrame3(R_GlobalEnv, symbol, TRUE);
    }
    PROTECT(value_);
}
