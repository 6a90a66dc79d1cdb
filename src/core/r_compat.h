// The few R entry points that differ between R 4.1 and the current R: each
// operation uses what the R it is built against offers in its API.
#pragma once

#include <Rinternals.h>
#include <Rversion.h>

// parent.env(env). R_ParentEnv is new in R 4.5.0; ENCLOS is hidden since 4.6.0.
#if R_VERSION >= R_Version(4, 5, 0)
#define TESSEL_PARENT_ENV_ENTRY "R_ParentEnv"
#else
#define TESSEL_PARENT_ENV_ENTRY "ENCLOS"
#endif
inline SEXP tessel_parent_env(SEXP env) {
#if R_VERSION >= R_Version(4, 5, 0)
    return R_ParentEnv(env);
#else
    return ENCLOS(env);
#endif
}

// What the global environment's own frame binds `symbol` to: R_UnboundValue
// when nothing, the value of an active binding (its function runs and may
// raise an R error), and a promise as it is, never forced. Since R 4.6.0
// (R_GetBindingType; Rf_findVarInFrame3 is hidden there) the binding's kind
// is asked first and a promise reads as its own name, which the trees show
// and count as they did the promise itself: one object of no known type.
#if R_VERSION >= R_Version(4, 6, 0)
#define TESSEL_GLOBAL_VALUE_ENTRY "R_GetBindingType, R_getVarEx"
#else
#define TESSEL_GLOBAL_VALUE_ENTRY "Rf_findVarInFrame3"
#endif
inline SEXP tessel_global_value(SEXP symbol) {
#if R_VERSION >= R_Version(4, 6, 0)
    switch (R_GetBindingType(symbol, R_GlobalEnv)) {
    case R_BindingTypeUnbound:
        return R_UnboundValue;
    case R_BindingTypeValue:
    case R_BindingTypeActive:
        return R_getVarEx(symbol, R_GlobalEnv, FALSE, R_UnboundValue);
    default:
        return symbol;
    }
#else
    return Rf_findVarInFrame3(R_GlobalEnv, symbol, TRUE);
#endif
}

// The entry points chosen above, for tessel_check().
constexpr const char* TESSEL_R_ENTRY_POINTS =
    TESSEL_PARENT_ENV_ENTRY ", " TESSEL_GLOBAL_VALUE_ENTRY;
