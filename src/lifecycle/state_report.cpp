// The state record as an R list, for diagnosing a running link from R.
#include <Rinternals.h>

#include <iterator>
#include <utility>

#include "core/link_state.h"
#include "lifecycle/state_report.h"
#include "listener/listener.h"

namespace {

SEXP package_table(char* const (&table)[TESSEL_PACKAGE_SLOTS]) {
    int used = 0;
    while (used < TESSEL_PACKAGE_SLOTS && table[used] != nullptr &&
           table[used][0] != '\0')
        ++used;
    SEXP names = PROTECT(Rf_allocVector(STRSXP, used));
    for (int i = 0; i < used; ++i) SET_STRING_ELT(names, i, Rf_mkChar(table[i]));
    UNPROTECT(1);
    return names;
}

}  // namespace

extern "C" SEXP tessel_state() {
    char browser[TESSEL_SERVER_SIZE];
    tessel_copy_browser_server(browser);
    const LinkState& s = link_state;
    const LinkPhase phase = s.phase;
    // Plain arrays: nothing here needs destroying if an allocation fails.
    const std::pair<const char*, int> numbers[] = {
        {"verbosity", s.verbosity},           {"open_data_frames", s.open_data_frames},
        {"open_lists", s.open_lists},         {"list_hidden", s.list_hidden},
        {"always_rewrite", s.always_rewrite}, {"browser_open", s.browser_open.load()},
        {"busy", s.busy.load()},              {"libs_written", s.libs_written},
        {"workspace_written", s.workspace_written},
        {"search_count", s.search_count},     {"object_count", s.object_count},
        {"tcltk_conflict", s.tcltk_conflict}, {"utf8", s.utf8},
        {"remote_allowed", phase_allows_notifications(phase)},
        {"remote_ready", phase_holds_transport(phase)},
        {"skip_next_notify", s.skip_next_notify.load()},
        {"bind_failed", tessel_listener_gave_up_binding()},
        {"running", phase == LinkPhase::running}};
    const std::pair<const char*, const char*> texts[] = {
        {"phase", tessel_phase_name(phase)},
        {"browser_server", browser},
        {"editor_server", s.editor_server},
        {"tmpdir", s.tmpdir},
        {"library_tree_path", s.library_tree_path},
        {"workspace_tree_path", s.workspace_tree_path},
        {"branch_mid", s.branch_mid},
        {"branch_last", s.branch_last}};
    int count = static_cast<int>(std::size(numbers) + std::size(texts)) + 2;
    SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
    int i = 0;
    for (const auto& n : numbers) {
        SET_VECTOR_ELT(result, i, Rf_ScalarInteger(n.second));
        SET_STRING_ELT(names, i++, Rf_mkChar(n.first));
    }
    for (const auto& t : texts) {
        SET_VECTOR_ELT(result, i, Rf_mkString(t.second));
        SET_STRING_ELT(names, i++, Rf_mkChar(t.first));
    }
    SET_VECTOR_ELT(result, i, package_table(s.loaded_packages));
    SET_STRING_ELT(names, i++, Rf_mkChar("loaded_packages"));
    SET_VECTOR_ELT(result, i, package_table(s.completed_packages));
    SET_STRING_ELT(names, i++, Rf_mkChar("completed_packages"));
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
}
