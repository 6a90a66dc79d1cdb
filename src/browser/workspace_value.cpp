#include "browser/workspace_value.h"

#include "browser/workspace_symbols.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

SEXP active_value(SEXP symbol) {
    // get() calls the binding's function; its errors must not unwind here.
    SEXP call = PROTECT(Rf_lang3(Rf_install("get"), Rf_ScalarString(PRINTNAME(symbol)),
                                 R_GlobalEnv));
    SEXP value = tessel_try_eval_silent(call, R_BaseEnv);
    UNPROTECT(1);
    return value != nullptr ? value : R_NilValue;
}

struct Lookup {
    SEXP symbol;
    bool active;
    SEXP value;
};

void look_up(Lookup& lookup) {
    lookup.value = tessel_plain_binding(lookup.symbol, lookup.active);
}

}  // namespace

WorkspaceValue::WorkspaceValue(SEXP name, WorkspacePass& pass) {
    Lookup lookup = {tessel_workspace_symbol(name), false, R_UnboundValue};
    if (!pass.code_ran) {
        look_up(lookup);
    } else if (!tessel_contained([&lookup] { look_up(lookup); })) {
        // An active binding met earlier removed this name meanwhile.
        lookup = {lookup.symbol, false, R_UnboundValue};
    }
    if (lookup.active) {
        pass.code_ran = true;
        lookup.value = active_value(lookup.symbol);
    }
    active_ = lookup.active;
    value_ = PROTECT(lookup.value);
}
