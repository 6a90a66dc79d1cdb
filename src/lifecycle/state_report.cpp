// The link's state as an R list, for diagnosing a running link from R: each
// field read from the object that owns it.
#include <Rinternals.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "browser/browser_state.h"
#include "core/link_state.h"
#include "core/r_compat.h"
#include "lifecycle/link.h"
#include "lifecycle/state_report.h"
#include "core/r_call.h"
#include "listener/listener.h"
#include "notify/notify_gate.h"

namespace {

// The report's fields, gathered before any R allocation (no C++ object is
// made or destroyed while R allocates).
struct Report {
    // The names are string literals, so a bare pointer to them stays valid. Flags are held here as
    // 0 or 1 and reach R as integers, not logicals.
    std::vector<std::pair<const char*, int>> numbers;
    std::vector<std::pair<const char*, std::string>> texts;
    std::vector<std::pair<const char*, std::vector<std::string>>> tables;
};

Report gather() {
    const LinkSettings& s = link_state.settings;
    const LinkPhase phase = link_state.phase;
    const std::shared_ptr<Link> link = tessel_serving_link();
    const BrowserState* browser = link != nullptr ? &link->browser : nullptr;
    const Listener* listener = link != nullptr ? link->listener.get() : nullptr;
    const BrowserState none;
    const BrowserState& b = browser != nullptr ? *browser : none;
    const TreeChanges untold = link != nullptr ? link->untold : TreeChanges{};
    const Notifier* notifier = tessel_notifier();
    const NotifyFailure failure =
        notifier != nullptr ? notifier->last_failure() : NotifyFailure();
    Report r;
    r.numbers = {
        {"verbosity", s.verbosity},
        {"open_data_frames", s.open_data_frames},
        {"open_lists", s.open_lists},
        {"list_hidden", s.list_hidden},
        {"always_rewrite", s.always_rewrite},
        {"browser_open", link_state.browser_open.load()},
        {"busy", link_state.busy.load()},
        {"libs_written", untold.library ? 2 : 0},
        {"workspace_written", untold.workspace ? 1 : 0},
        {"search_count", b.shown.length},
        {"object_count", b.object_count},
        {"tcltk_conflict", b.tcltk_conflict},
        {"utf8", s.glyphs.utf8},
        {"remote_allowed", phase_allows_notifications(phase)},
        {"remote_ready", phase_holds_transport(phase)},
        {"bind_failed", link_state.bind_gave_up},
        {"running", phase == LinkPhase::running},
        {"port", listener != nullptr ? listener->port() : 0},
        {"sender_quarantine_ms",
         listener != nullptr ? static_cast<int>(listener->gate().quarantine_left() * 1000 + 0.5) : 0},
        // A Start whose listener failed tells the key it would have required.
        {"key_required", listener != nullptr ? listener->requires_key()
                                             : phase_holds_transport(phase) && s.require_key},
        {"job_wait_ms", s.job_wait_ms},
        {"vim_wait_ms", s.vim_wait_ms},
        {"check_sender", s.check_sender},
        {"require_key", s.require_key}};
    r.texts = {
        {"phase", tessel_phase_name(phase)},
        {"browser_server", tessel_browser_server()},
        {"editor_server", s.editor_server},
        {"tmpdir", s.tmpdir},
        {"instance_id", s.instance_id},
        {"library_tree_path", s.library_tree_path},
        {"workspace_tree_path", s.workspace_tree_path},
        {"branch_mid", s.glyphs.mid},
        {"branch_last", s.glyphs.last},
        {"sender_check", listener != nullptr ? listener->gate().check_state() : std::string()},
        {"last_failure", failure.message},
        {"last_failure_advice", failure.advice},
        {"key_file", link != nullptr ? link->key_file : std::string()},
        {"r_built", R_MAJOR "." R_MINOR},
        {"r_entry_points", TESSEL_R_ENTRY_POINTS},
        {"vim_protocol", s.vim_protocol},
        {"session_dir", s.session_dir}};
    r.tables = {{"loaded_packages", b.told.packages}, {"completed_packages", b.completed}};
    return r;
}

SEXP as_list(const Report& r) {
    R_xlen_t count = static_cast<R_xlen_t>(r.numbers.size() + r.texts.size() + r.tables.size());
    SEXP result = PROTECT(Rf_allocVector(VECSXP, count));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
    R_xlen_t i = 0;
    for (const auto& n : r.numbers) {
        SET_VECTOR_ELT(result, i, Rf_ScalarInteger(n.second));
        SET_STRING_ELT(names, i++, Rf_mkChar(n.first));
    }
    for (const auto& t : r.texts) {
        SET_VECTOR_ELT(result, i, Rf_mkString(t.second.c_str()));
        SET_STRING_ELT(names, i++, Rf_mkChar(t.first));
    }
    for (const auto& t : r.tables) {
        SET_VECTOR_ELT(result, i, tessel_string_vector(t.second));
        SET_STRING_ELT(names, i++, Rf_mkChar(t.first));
    }
    Rf_setAttrib(result, R_NamesSymbol, names);
    UNPROTECT(2);
    return result;
}

}  // namespace

// The report is complete before the guarded call and outlives it. If as_list does not finish
// there, the result stays NULL.
extern "C" SEXP tessel_state() {
    Report report = gather();
    SEXP result = R_NilValue;
    tessel_r_safe([&] { result = as_list(report); });
    return result;
}
