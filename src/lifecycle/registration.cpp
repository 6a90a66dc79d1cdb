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
#include "lifecycle/command_table.h"
#include "lifecycle/link.h"
#include "lifecycle/link_check.h"
#include "lifecycle/peer_client.h"
#include "lifecycle/start_stop.h"
#include "lifecycle/state_report.h"

namespace {

// What the last Start noted, in order: the texts, each named "warning" or
// "message"; R raises them (R/attach.R).
extern "C" SEXP tessel_attach_notes() {
    std::vector<std::pair<AttachNote, std::string>> notes = tessel_attach_notes_take();
    const R_xlen_t n = static_cast<R_xlen_t>(notes.size());
    SEXP texts = R_NilValue;
    tessel_r_safe([&] {
        texts = PROTECT(Rf_allocVector(STRSXP, n));
        SEXP kinds = PROTECT(Rf_allocVector(STRSXP, n));
        for (R_xlen_t i = 0; i < n; ++i) {
            const auto& note = notes[static_cast<std::size_t>(i)];
            SET_STRING_ELT(texts, i, Rf_mkChar(note.second.c_str()));
            SET_STRING_ELT(kinds, i,
                           Rf_mkChar(note.first == AttachNote::warning ? "warning" : "message"));
        }
        Rf_setAttrib(texts, R_NamesSymbol, kinds);
        UNPROTECT(2);
    });
    return texts;
}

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
    {nullptr, nullptr, 0}};

// What a build adds to call_methods (tessel_add_call_routine).
std::vector<R_CallMethodDef>& added_call_methods() {
    static std::vector<R_CallMethodDef> added;
    return added;
}

}  // namespace

bool tessel_add_call_routine(const R_CallMethodDef& added) {
    added_call_methods().push_back(added);
    return true;
}

// R copies the tables it is given.
void tessel_register_routines(DllInfo* dll) {
    std::vector<R_CallMethodDef> calls(std::begin(call_methods), std::end(call_methods) - 1);
    calls.insert(calls.end(), added_call_methods().begin(), added_call_methods().end());
    calls.push_back({nullptr, nullptr, 0});
    tessel_r_safe([&] {
        R_registerRoutines(dll, c_methods, calls.data(), nullptr, nullptr);
        R_useDynamicSymbols(dll, FALSE);
    });
}
