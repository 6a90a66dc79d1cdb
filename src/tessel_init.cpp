// What R's loader calls when it loads and unloads the library.
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "platform/export.h"
#include "lifecycle/after_command.h"
#include "core/link_state.h"
#include "core/r_boundary.h"
#include "core/r_call.h"
#include "lifecycle/registration.h"
#include "lifecycle/start_stop.h"
#include "platform/thread_api.h"

namespace {

// The package's R side registers the task callback under this name.
void remove_task_callback() {
    SEXP name = PROTECT(Rf_mkString("tessel"));
    SEXP call = PROTECT(Rf_lang2(Rf_install("removeTaskCallback"), name));
    tessel_try_eval_silent(call, R_BaseEnv);
    UNPROTECT(2);
}

}  // namespace

extern "C" TESSEL_EXPORT void R_init_tessel(DllInfo* dll) {
    tessel_entry([dll] {
        thread_remember_main();
        tessel_register_routines(dll);
    });
}

// Unloading while the listener runs, or with the task callback still
// registered, would leave R calling into freed code.
extern "C" TESSEL_EXPORT void R_unload_tessel(DllInfo*) {
    tessel_entry([] {
        remove_task_callback();
        if (phase_holds_transport(link_state.phase)) tessel_Stop();
    });
}
