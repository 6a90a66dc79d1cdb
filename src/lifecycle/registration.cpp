// Registration of the library's routines with R.
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <algorithm>
#include <cmath>

#include "notify/notify_gate.h"
#include "lifecycle/registration.h"
#include "lifecycle/after_command.h"
#include "lifecycle/start_stop.h"
#include "lifecycle/state_report.h"
#include "listener/command_table.h"
#include "listener/main_thread_jobs.h"
#include "listener/peer_client.h"

namespace {

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast that converts any function pointer without a warning.
template <class Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

// A wait in seconds as milliseconds: from 0 up to one day, which longer
// waits (Inf among them) are cut to. The R side has already replaced values
// that are no number or negative with the default.
int wait_milliseconds(SEXP seconds) {
    constexpr double MAX_SECONDS = 86400;
    double value = Rf_asReal(seconds);
    if (!(value > 0)) return 0;  // NaN included
    return static_cast<int>(std::lround(std::min(value, MAX_SECONDS) * 1000.0));
}

extern "C" SEXP tessel_set_job_wait(SEXP seconds) {
    tessel_jobs_set_wait(wait_milliseconds(seconds));
    return R_NilValue;
}

extern "C" SEXP tessel_set_vim_wait(SEXP seconds) {
    tessel_set_notify_wait(wait_milliseconds(seconds));
    return R_NilValue;
}

// The task callback's entry: .Call costs a command less than .C.
extern "C" SEXP tessel_task_call() {
    tessel_task();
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
    {"tessel_set_vim_wait", routine(&tessel_set_vim_wait), 1},
    {"tessel_state", routine(&tessel_state), 0},
    {"tessel_notify", routine(&tessel_notify), 2},
    {"tessel_task_call", routine(&tessel_task_call), 0},
    {"tessel_command_table", routine(&tessel_command_table), 0},
    {nullptr, nullptr, 0}};

}  // namespace

void tessel_register_routines(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
