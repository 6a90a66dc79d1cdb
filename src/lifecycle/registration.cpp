// Registration of the library's routines with R.
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include <string>
#include <utility>
#include <vector>

#include "browser/completion_lists.h"
#include "core/console.h"
#include "core/r_boundary.h"
#include "notify/notify_gate.h"
#include "lifecycle/registration.h"
#include "lifecycle/after_command.h"
#include "lifecycle/link.h"
#include "lifecycle/link_check.h"
#include "lifecycle/start_stop.h"
#include "lifecycle/state_report.h"
#include "listener/command_table.h"
#include "listener/peer_client.h"

namespace {

// R keeps every routine as a DL_FUNC; the detour through void (*)() is the
// cast that converts any function pointer without a warning.
template <class Function>
DL_FUNC routine(Function* function) {
    return reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(function));
}

// What the last Start noted, in order: the texts, each named "warning" or
// "message"; R raises them (R/attach.R).
extern "C" SEXP tessel_attach_notes() {
    std::vector<std::pair<AttachNote, std::string>> notes = tessel_attach_notes_take();
    const R_xlen_t n = static_cast<R_xlen_t>(notes.size());
    SEXP texts = PROTECT(Rf_allocVector(STRSXP, n));
    SEXP kinds = PROTECT(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
        const bool warning = notes[static_cast<std::size_t>(i)].first == AttachNote::warning;
        SET_STRING_ELT(texts, i, Rf_mkChar(notes[static_cast<std::size_t>(i)].second.c_str()));
        SET_STRING_ELT(kinds, i, Rf_mkChar(warning ? "warning" : "message"));
    }
    Rf_setAttrib(texts, R_NamesSymbol, kinds);
    UNPROTECT(2);
    return texts;
}

#ifdef TESSEL_TEST_BUILD
// Test builds only: sets the number of objects up to which the workspace's
// refresh compares what they are, so that the benchmarks can time the
// refresh with and without the comparison on one workspace; returns the
// number it replaced (NA without an Object Browser's state).
extern "C" SEXP tessel_test_compare_limit(SEXP limit) {
    BrowserState* state = tessel_link_browser();
    if (state == nullptr) return Rf_ScalarInteger(NA_INTEGER);
    int replaced = state->compare_limit;
    state->compare_limit = Rf_asInteger(limit);
    return Rf_ScalarInteger(replaced);
}
#endif

// Every routine runs inside the boundary; the task callback's contained,
// since R removes a task callback that fails.
const R_CMethodDef c_methods[] = {
    {"tessel_Start", routine(&BoundaryEntry<tessel_Start>::run), 5, nullptr},
    {"tessel_Stop", routine(&BoundaryEntry<tessel_Stop>::run), 0, nullptr},
    {"tessel_task", routine(&BoundaryEntry<tessel_task>::run), 0, nullptr},
    {nullptr, nullptr, 0, nullptr}};

// The task callback's entry is tessel_task_call: .Call costs a command less
// than .C.
const R_CallMethodDef call_methods[] = {
    {"tessel_udp_exchange", routine(&BoundaryEntry<tessel_udp_exchange>::run), 3},
    {"tessel_key_files", routine(&BoundaryEntry<tessel_key_files>::run), 1},
    {"tessel_state", routine(&BoundaryEntry<tessel_state>::run), 0},
    {"tessel_attach_notes", routine(&BoundaryEntry<tessel_attach_notes>::run), 0},
    {"tessel_check_directory", routine(&BoundaryEntry<tessel_check_directory>::run), 1},
    {"tessel_check_server", routine(&BoundaryEntry<tessel_check_server>::run), 2},
    {"tessel_check_display", routine(&BoundaryEntry<tessel_check_display>::run), 1},
    {"tessel_notify", routine(&BoundaryEntry<tessel_notify>::run), 2},
    {"tessel_task_call", routine(&BoundaryEntry<tessel_task>::run_contained), 0},
    {"tessel_command_table", routine(&BoundaryEntry<tessel_command_table>::run), 0},
    {"tessel_write_exchange_text",
     routine(&BoundaryEntry<tessel_write_exchange_text>::run), 2},
#ifdef TESSEL_TEST_BUILD
    {"tessel_test_compare_limit", routine(&BoundaryEntry<tessel_test_compare_limit>::run), 1},
#endif
    {nullptr, nullptr, 0}};

}  // namespace

void tessel_register_routines(DllInfo* dll) {
    R_registerRoutines(dll, c_methods, call_methods, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
