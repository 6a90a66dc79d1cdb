// Registration of the library's routines with R, and what R's loader calls
// when the library is loaded and unloaded.
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "export.h"
#include "lifecycle/after_command.h"
#include "lifecycle/link_state.h"
#include "lifecycle/start_stop.h"
#include "lifecycle/state_report.h"
#include "listener/main_thread_jobs.h"
#include "listener/peer_client.h"
#include "platform/thread_api.h"

namespace {

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast that converts any function pointer without a warning.
template <class Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

extern "C" SEXP tessel_set_job_wait(SEXP seconds) {
    tessel_jobs_set_wait(static_cast<int>(Rf_asReal(seconds) * 1000.0));
    return R_NilValue;
}

const R_CMethodDef c_methods[] = {
    {"tessel_Start", routine(&tessel_Start), 5, nullptr},
    {"tessel_Stop", routine(&tessel_Stop), 0, nullptr},
    {"tessel_task", routine(&tessel_task), 0, nullptr},
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"tessel_udp_exchange", routine(&tessel_udp_exchange), 3},
    {"tessel_set_job_wait", routine(&tessel_set_job_wait), 1},
    {"tessel_state", routine(&tessel_state), 0},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" TESSEL_EXPORT void R_init_tessel(DllInfo* dll) {
    thread_remember_main();
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}

// Unloading while the listener runs would leave a thread in freed code.
extern "C" TESSEL_EXPORT void R_unload_tessel(DllInfo*) {
    if (link_state.running || link_state.remote_ready || tessel_is_started())
        tessel_Stop();
}
