// The after-command task registered in C with Rf_addTaskCallback, as the
// library did before it used R's addTaskCallback: the reference for the cost
// of the R-level callback. Not part of the package (not R's API).
#include <R_ext/Callbacks.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

static int (*task)(void);

static Rboolean call_task(SEXP expr, SEXP value, Rboolean ok, Rboolean visible,
                          void *data) {
    (void) expr; (void) value; (void) ok; (void) visible; (void) data;
    task();
    return TRUE;
}

// `address`: the native symbol of tessel_task, from getNativeSymbolInfo().
SEXP c_task_callback(SEXP address) {
    task = (int (*)(void)) R_ExternalPtrAddrFn(address);
    int position = 0;
    Rf_addTaskCallback(call_task, NULL, NULL, "tessel-c", &position);
    return R_NilValue;
}
