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
// tessel_global_binding tells besides whether the binding is active (an
// active binding's function may make its value anew at every reading).
// Before R 4.6.0 that takes a second lookup, made only when `ask_active`;
// otherwise `active` reads false (tessel_lookup_tells_active says which).
// tessel_plain_binding reads the value only
// of a binding that is not active, so that no R code runs: an active one
// reads R_UnboundValue with `active` set; before R 4.6.0 a name without a
// binding raises an R error ("no binding").
#if R_VERSION >= R_Version(4, 6, 0)
#define TESSEL_GLOBAL_VALUE_ENTRY "R_GetBindingType, R_getVarEx"
constexpr bool tessel_lookup_tells_active = true;
inline SEXP tessel_binding_value(SEXP symbol, R_BindingType_t type) {
    switch (type) {
    case R_BindingTypeUnbound:
        return R_UnboundValue;
    case R_BindingTypeValue:
    case R_BindingTypeActive:
        return R_getVarEx(symbol, R_GlobalEnv, FALSE, R_UnboundValue);
    default:
        return symbol;
    }
}
inline SEXP tessel_global_value(SEXP symbol) {
    return tessel_binding_value(symbol, R_GetBindingType(symbol, R_GlobalEnv));
}
inline SEXP tessel_global_binding(SEXP symbol, bool /* ask_active */, bool& active) {
    R_BindingType_t type = R_GetBindingType(symbol, R_GlobalEnv);
    active = type == R_BindingTypeActive;
    return tessel_binding_value(symbol, type);
}
inline SEXP tessel_plain_binding(SEXP symbol, bool& active) {
    R_BindingType_t type = R_GetBindingType(symbol, R_GlobalEnv);
    active = type == R_BindingTypeActive;
    return active ? R_UnboundValue : tessel_binding_value(symbol, type);
}
#else
#define TESSEL_GLOBAL_VALUE_ENTRY "Rf_findVarInFrame3"
constexpr bool tessel_lookup_tells_active = false;
inline SEXP tessel_global_value(SEXP symbol) {
    return Rf_findVarInFrame3(R_GlobalEnv, symbol, TRUE);
}
inline SEXP tessel_global_binding(SEXP symbol, bool ask_active, bool& active) {
    SEXP value = tessel_global_value(symbol);
    active = ask_active && value != R_UnboundValue && R_BindingIsActive(symbol, R_GlobalEnv);
    return value;
}
inline SEXP tessel_plain_binding(SEXP symbol, bool& active) {
    active = R_BindingIsActive(symbol, R_GlobalEnv);
    return active ? R_UnboundValue : tessel_global_value(symbol);
}
#endif

// Calls visit(tag, value) for each attribute of `x`, in order, without
// copying or expanding any (compact row names stay compact). Since R 4.6.0
// attributes are reached through R_mapAttrib only (ATTRIB is hidden).
#if R_VERSION >= R_Version(4, 6, 0)
#define TESSEL_ATTRIBUTES_ENTRY "R_mapAttrib"
template <class Visit>
void tessel_each_attribute(SEXP x, Visit& visit) {
    R_mapAttrib(
        x,
        [](SEXP tag, SEXP value, void* data) -> SEXP {
            (*static_cast<Visit*>(data))(tag, value);
            return nullptr;
        },
        &visit);
}
#else
#define TESSEL_ATTRIBUTES_ENTRY "ATTRIB"
template <class Visit>
void tessel_each_attribute(SEXP x, Visit& visit) {
    for (SEXP a = ATTRIB(x); a != R_NilValue; a = CDR(a)) visit(TAG(a), CAR(a));
}
#endif

// The entry points chosen above, for tessel_check().
constexpr const char* TESSEL_R_ENTRY_POINTS =
    TESSEL_PARENT_ENV_ENTRY ", " TESSEL_GLOBAL_VALUE_ENTRY ", " TESSEL_ATTRIBUTES_ENTRY;
