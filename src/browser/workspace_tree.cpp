#include "browser/workspace_tree.h"

#include <vector>

#include "browser/object_line.h"
#include "browser/workspace_symbols.h"
#include "browser/workspace_value.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

// Adds the list's elements to the count and queues its non-empty lists.
void tally_elements(SEXP list, std::vector<SEXP>& pending) {
    R_xlen_t count = XLENGTH(list);
    link_state.object_count += static_cast<int>(count);
    // Reading the element array directly spares a checked call per element.
    const SEXP* elements =
        ALTREP(list) ? nullptr : static_cast<const SEXP*>(DATAPTR_RO(list));
    for (R_xlen_t i = 0; i < count; ++i) {
        SEXP element = elements != nullptr ? elements[i] : VECTOR_ELT(list, i);
        if (TYPEOF(element) == VECSXP && XLENGTH(element) > 0) pending.push_back(element);
    }
}

// Calls visit(name, value) for each listed name of the global environment
// that still has a value; a name without one gets `unbound_message`.
// Returns whether an active binding was met.
template <class Visit>
bool for_each_value(SEXP names, const char* unbound_message, Visit visit) {
    R_xlen_t count = XLENGTH(names);
    WorkspacePass pass;
    for (R_xlen_t i = 0; i < count; ++i) {
        WorkspaceValue value(STRING_ELT(names, i), pass);
        if (value.unbound())
            tessel_print_error("%s", unbound_message);
        else
            visit(STRING_ELT(names, i), value.get());
    }
    return pass.code_ran;
}

const char* const COUNT_UNBOUND = "Unexpected R_UnboundValue returned from R_lsInternal\n";

void count_value(SEXP value) {
    link_state.object_count += 1;
    if (Rf_isNewList(value)) tessel_tally_list(value);
}

// The count's usual pass: one lookup per name. An active binding whose
// function signals an error ends it; the careful pass then counts again,
// and keeps doing so while the workspace holds active bindings.
bool count_carefully = false;

void count_each_name(SEXP names) {
    WorkspaceSymbols symbols(names);
    for (R_xlen_t i = XLENGTH(names); i > 0; --i) {
        SEXP value = tessel_global_value(symbols.next());
        if (value == R_UnboundValue)
            tessel_print_error("%s", COUNT_UNBOUND);
        else
            count_value(value);
    }
}

}  // namespace

void tessel_tally_list(SEXP list) {
    TESSEL_MAIN_THREAD_ONLY();
    // An explicit stack: lists may nest deeper than the C stack allows. It
    // is kept, not made per call: the element method of an ALTREP list may
    // raise an R error, which leaves this function without destroying
    // anything, and the next call starts it afresh.
    static std::vector<SEXP> pending;
    pending.clear();
    if (TYPEOF(list) == VECSXP) pending.push_back(list);
    while (!pending.empty()) {
        SEXP current = pending.back();
        pending.pop_back();
        tally_elements(current, pending);
    }
}

int tessel_workspace_changed() {
    TESSEL_MAIN_THREAD_ONLY();
    int previous = link_state.object_count;
    link_state.object_count = 0;
    // The count needs no sorting; hidden names are never counted.
    SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, FALSE, FALSE));
    // An empty workspace needs no pass at all (and no error guard).
    bool counted = XLENGTH(names) == 0 ||
                   (!count_carefully && tessel_contained([names] { count_each_name(names); }));
    if (!counted) {
        link_state.object_count = 0;
        count_carefully = for_each_value(names, COUNT_UNBOUND,
                                         [](SEXP, SEXP value) { count_value(value); });
    }
    UNPROTECT(1);
    return link_state.object_count != previous ? 1 : 0;
}

void tessel_refresh_workspace() {
    TESSEL_MAIN_THREAD_ONLY();
    if (link_state.always_rewrite == 0 && tessel_workspace_changed() == 0) return;
    if (link_state.verbosity > 1 && link_state.browser_open)
        tessel_print_output("Current number of Objects: %d\n", link_state.object_count);
    if (link_state.tmpdir[0] != '\0') tessel_write_workspace_tree();
}

void tessel_write_workspace_tree() {
    TESSEL_MAIN_THREAD_ONLY();
    ExchangeFile file(link_state.workspace_tree_path);
    if (!file.is_open()) {
        tessel_report_unwritable(link_state.workspace_tree_path);
        return;
    }
    std::string& text = file.text();
    text.append(".GlobalEnv | Libraries\n\n");
    tessel_r_safe([&text] {
        SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, link_state.list_hidden ? TRUE : FALSE, TRUE));
        for_each_value(names, "Unexpected R_UnboundValue returned from R_lsInternal.\n",
                       [&text](SEXP name, SEXP value) {
                           tessel_write_object(value, R_CHAR(name), "", "   ", text);
                       });
        UNPROTECT(1);
    });
    // A file that could not be written whole is not reported to Vim.
    if (!file.commit()) {
        tessel_report_unwritable(link_state.workspace_tree_path);
        return;
    }
    link_state.workspace_written = 1;
}
