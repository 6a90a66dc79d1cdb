// What R's loader calls when it loads and unloads the library.
#include <R_ext/Callbacks.h>
#include <R_ext/Rdynload.h>

#include "export.h"
#include "lifecycle/after_command.h"
#include "lifecycle/link_state.h"
#include "lifecycle/registration.h"
#include "lifecycle/start_stop.h"
#include "platform/thread_api.h"

extern "C" TESSEL_EXPORT void R_init_tessel(DllInfo* dll) {
    thread_remember_main();
    tessel_register_routines(dll);
}

// Unloading while the listener runs, or with the task callback still
// registered, would leave R calling into freed code.
extern "C" TESSEL_EXPORT void R_unload_tessel(DllInfo*) {
    Rf_removeTaskCallbackByName(TESSEL_TASK_CALLBACK);
    if (link_state.running || link_state.remote_ready || tessel_is_started())
        tessel_Stop();
}
