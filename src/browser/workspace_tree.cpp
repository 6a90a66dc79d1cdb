#include "browser/workspace_tree.h"

#include <vector>

#include "browser/object_line.h"
#include "browser/workspace_symbols.h"
#include "browser/workspace_value.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

// Adds the list's elements to `count` and queues its non-empty lists.
void tally_elements(SEXP list, std::vector<SEXP>& pending, int& count_out) {
    R_xlen_t count = XLENGTH(list);
    count_out += static_cast<int>(count);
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

// Adds the elements of `list` (and of every list among them) to `count`.
void tally_list(SEXP list, int& count) {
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
        tally_elements(current, pending, count);
    }
}

void count_value(SEXP value, int& count) {
    count += 1;
    if (Rf_isNewList(value)) tally_list(value, count);
}

// The count's usual pass: one lookup per name. An active binding whose
// function signals an error ends it; the careful pass then counts again,
// and keeps doing so while the workspace holds active bindings
// (`count_carefully`).
struct CountPass {
    SEXP names;
    int count;
};

void count_each_name(void* data) {
    CountPass* pass = static_cast<CountPass*>(data);
    SEXP names = pass->names;
    WorkspaceSymbols symbols(names);
    for (R_xlen_t i = XLENGTH(names); i > 0; --i) {
        SEXP value = tessel_global_value(symbols.next());
        if (value == R_UnboundValue)
            tessel_print_error("%s", COUNT_UNBOUND);
        else
            count_value(value, pass->count);
    }
}

// The workspace's object count; hidden names are never counted.
int count_objects(bool& count_carefully) {
    // The count needs no sorting.
    SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, FALSE, FALSE));
    CountPass pass = {names, 0};
    // An empty workspace needs no pass at all (and no error guard).
    bool counted = XLENGTH(names) == 0 ||
                   (!count_carefully && tessel_contained([&pass] { count_each_name(&pass); }));
    if (!counted) {
        pass.count = 0;
        count_carefully = for_each_value(names, COUNT_UNBOUND, [&pass](SEXP, SEXP value) {
            count_value(value, pass.count);
        });
    }
    UNPROTECT(1);
    return pass.count;
}

TreeChanges write_workspace_tree(const LinkSettings& settings, BrowserState& state) {
    const std::string& path = settings.workspace_tree_path;
    ExchangeFile file(path.c_str());
    if (!file.is_open()) {
        tessel_report_unwritable(path.c_str());
        return {};
    }
    std::string& text = file.text();
    text.append(".GlobalEnv | Libraries\n\n");
    ObjectWriter writer{state.nodes,
                        NodeDefaults{settings.open_data_frames != 0, settings.open_lists != 0},
                        settings.glyphs};
    tessel_r_safe([&] {
        SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, settings.list_hidden ? TRUE : FALSE, TRUE));
        for_each_value(names, "Unexpected R_UnboundValue returned from R_lsInternal.\n",
                       [&](SEXP name, SEXP value) {
                           tessel_write_object(writer, value, R_CHAR(name), "", "   ", text);
                       });
        UNPROTECT(1);
    });
    // A file that could not be written whole is not reported to Vim.
    if (!file.commit()) {
        tessel_report_unwritable(path.c_str());
        return {};
    }
    TreeChanges changes;
    changes.workspace = true;
    return changes;
}

}  // namespace

TreeChanges tessel_refresh_workspace(const LinkSettings& settings, BrowserState& state,
                                     WorkspaceRefresh rule, bool trace_count) {
    TESSEL_MAIN_THREAD_ONLY();
    if (settings.always_rewrite == 0) {
        int previous = rule == WorkspaceRefresh::unless_empty ? 0 : state.object_count;
        state.object_count = count_objects(state.count_carefully);
        if (state.object_count == previous) return {};
    }
    if (settings.verbosity > 1 && trace_count)
        tessel_print_output("Current number of Objects: %d\n", state.object_count);
    if (settings.tmpdir.empty()) return {};
    return write_workspace_tree(settings, state);
}
