#include "browser/workspace_tree.h"

#include <cstdio>
#include <vector>

#include "browser/binding_digest.h"
#include "browser/object_line.h"
#include "browser/workspace_symbols.h"
#include "browser/workspace_value.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

// What one count met: how many objects, and, when it compares them, what
// they are; whether it saw R code run (an active binding's function), which
// may have added or removed names after they were listed, and whether it
// would have seen that (before R 4.6 it tells an active binding only when
// it asks a second time).
struct Tally {
    int count = 0;
    bool compare = false;
    BindingDigest digest;
    bool code_ran = false;
    bool knows_active = false;
};

// Adds the list's elements to the tally and queues its non-empty lists.
// `identities`: whether the elements enter the digest (not those of a value
// made anew at each reading, which are new each time too).
void tally_elements(SEXP list, std::vector<SEXP>& pending, Tally& tally, bool identities) {
    R_xlen_t count = XLENGTH(list);
    tally.count += static_cast<int>(count);
    // Reading the element array directly spares a checked call per element.
    const SEXP* elements =
        ALTREP(list) ? nullptr : static_cast<const SEXP*>(DATAPTR_RO(list));
    for (R_xlen_t i = 0; i < count; ++i) {
        SEXP element = elements != nullptr ? elements[i] : VECTOR_ELT(list, i);
        int type = TYPEOF(element);
        if (identities) tally.digest.add_object(element, type);
        if (type == VECSXP && XLENGTH(element) > 0) pending.push_back(element);
    }
}

const char* const COUNT_UNBOUND = "Unexpected R_UnboundValue returned from R_lsInternal\n";

// Calls visit(name, value) for each listed name of the global environment
// that still has a value (a WorkspaceValue); a name without one gets
// COUNT_UNBOUND. Returns whether an active binding was met.
template <class Visit>
bool for_each_value(SEXP names, Visit visit) {
    R_xlen_t count = XLENGTH(names);
    WorkspacePass pass;
    for (R_xlen_t i = 0; i < count; ++i) {
        WorkspaceValue value(STRING_ELT(names, i), pass);
        if (value.unbound())
            tessel_print_error("%s", COUNT_UNBOUND);
        else
            visit(STRING_ELT(names, i), value);
    }
    return pass.code_ran;
}

// Adds the elements of the list `list` (and of every list among them) to
// the tally. `pending` is the walk's explicit stack (BrowserState::lists).
void tally_list(SEXP list, std::vector<SEXP>& pending, Tally& tally, bool identities) {
    pending.clear();
    pending.push_back(list);
    while (!pending.empty()) {
        SEXP current = pending.back();
        pending.pop_back();
        tally_elements(current, pending, tally, identities);
    }
}

// One listed name and its value; `active`: an active binding's value.
// `lists`: the stack for the walk of a list.
void count_value(SEXP name, SEXP value, bool active, std::vector<SEXP>& lists, Tally& tally) {
    tally.count += 1;
    tally.code_ran = tally.code_ran || active;
    int type = TYPEOF(value);
    if (tally.compare) {
        tally.digest.add_name(name);
        if (active)
            tally.digest.add_fresh(type);
        else
            tally.digest.add_object(value, type);
    }
    if (type == VECSXP) tally_list(value, lists, tally, tally.compare && !active);
}

// The count's usual pass: one lookup per name (two before R 4.6 while the
// workspace holds active bindings). An active binding whose function
// signals an error ends it; the careful pass then counts again, and keeps
// doing so while the workspace holds active bindings (`count_carefully`).
struct CountPass {
    SEXP names;
    bool ask_active;
    std::vector<SEXP>& lists;
    Tally tally;
};

void count_each_name(void* data) {
    CountPass* pass = static_cast<CountPass*>(data);
    const SEXP* names = STRING_PTR_RO(pass->names);
    R_xlen_t count = XLENGTH(pass->names);
    WorkspaceSymbols symbols(pass->names);
    for (R_xlen_t i = 0; i < count; ++i) {
        bool active;
        SEXP value = tessel_global_binding(symbols.next(), pass->ask_active, active);
        if (value == R_UnboundValue) {
            // Listed just before: code that ran meanwhile removed it.
            pass->tally.code_ran = true;
            tessel_print_error("%s", COUNT_UNBOUND);
        } else {
            count_value(names[i], value, active, pass->lists, pass->tally);
        }
    }
}

// The global environment's names but the hidden ones, unsorted (the count
// needs no sorting). The caller protects the result.
SEXP list_unhidden() { return R_lsInternal3(R_GlobalEnv, FALSE, FALSE); }

// The count of the objects of the listed `names`, and what they are when
// `compare`; hidden names are never counted.
Tally count_objects(BrowserState& state, bool compare, SEXP names) {
    Tally fresh;
    fresh.compare = compare;
    fresh.knows_active = tessel_lookup_tells_active || state.active_bindings;
    CountPass pass = {names, state.active_bindings, state.lists, fresh};
    // An empty workspace needs no pass at all (and no error guard).
    bool counted = XLENGTH(names) == 0 ||
                   (!state.count_carefully &&
                    tessel_contained([&pass] { count_each_name(&pass); }));
    if (!counted) {
        pass.tally = fresh;
        state.count_carefully = for_each_value(
            names, [&pass](SEXP name, const WorkspaceValue& value) {
                count_value(name, value.get(), value.active(), pass.lists, pass.tally);
            });
        pass.tally.code_ran = pass.tally.code_ran || state.count_carefully;
    }
    return pass.tally;
}

Tally count_objects(BrowserState& state, bool compare) {
    SEXP names = PROTECT(list_unhidden());
    Tally tally = count_objects(state, compare, names);
    UNPROTECT(1);
    return tally;
}

// Whether the workspace changed since the last count: its number of
// objects, or, where both counts compared them, what they are.
bool workspace_changed(const BrowserState& before, const Tally& now) {
    if (now.count != before.object_count) return true;
    return now.compare && before.binding_digest.has_value() &&
           now.digest.value() != *before.binding_digest;
}

// Appends the line of each of the sorted `names` to `text`; returns
// whether an active binding was met.
bool write_lines(const ObjectWriter& writer, SEXP names, std::string& text) {
    R_xlen_t count = XLENGTH(names);
    WorkspacePass pass;
    for (R_xlen_t i = 0; i < count; ++i) {
        WorkspaceValue value(STRING_ELT(names, i), pass);
        if (value.unbound())
            tessel_print_error("Unexpected R_UnboundValue returned from R_lsInternal.\n");
        else
            tessel_write_object(writer, value.get(), R_CHAR(STRING_ELT(names, i)), "", "   ",
                                text);
    }
    return pass.code_ran;
}

// The same for names that are known to hold no active binding: each value
// is read by one plain lookup, and no R code runs.
void write_plain_lines(const ObjectWriter& writer, SEXP names, std::string& text) {
    R_xlen_t count = XLENGTH(names);
    for (R_xlen_t i = 0; i < count; ++i) {
        SEXP value = PROTECT(tessel_global_value(tessel_workspace_symbol(STRING_ELT(names, i))));
        tessel_write_object(writer, value, R_CHAR(STRING_ELT(names, i)), "", "   ", text);
        UNPROTECT(1);
    }
}

// Whether the names that the count listed (`listed`, in its order) hold an
// active binding: asked from the last name back, so that the first active
// one met comes before every name that its function, called by the count,
// may have removed after the count had read it (names after it the count
// found gone, which it tells).
bool holds_active_binding(SEXP listed) {
    for (R_xlen_t i = XLENGTH(listed); i-- > 0;)
        if (R_BindingIsActive(tessel_workspace_symbol(STRING_ELT(listed, i)), R_GlobalEnv))
            return true;
    return false;
}

// Writes the tree from the names listed by the count that just ran
// (`counted`, when not null and not hidden: the count ran no R code, and
// they hold no active binding) or listed anew.
TreeChanges write_workspace_tree(const LinkSettings& settings, BrowserState& state,
                                 SEXP counted) {
    const std::string& path = settings.workspace_tree_path;
    ExchangeFile file(path.c_str());
    if (!file.is_open()) {
        tessel_report_unwritable(path.c_str());
        return {};
    }
    std::string& text = file.text();
    text.append(".GlobalEnv | Libraries\n\n");
    ObjectWriter writer{state.nodes,
                        NodeDefaults{settings.open_data_frames, settings.open_lists},
                        settings.glyphs};
    bool hidden = settings.list_hidden;
    tessel_r_safe([&] {
        if (counted != nullptr && !hidden) {
            SEXP names = PROTECT(state.workspace_order.sorted(false, counted));
            write_plain_lines(writer, names, text);
            state.active_bindings = false;
        } else {
            SEXP names = PROTECT(state.workspace_order.sorted(hidden));
            state.active_bindings = write_lines(writer, names, text);
        }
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

TreeChanges rewrite_workspace(const LinkSettings& settings, BrowserState& state,
                              bool trace_count, SEXP counted = nullptr) {
    if (settings.verbosity > 1 && trace_count)
        tessel_print_output("Current number of Objects: %d\n", state.object_count);
    if (settings.tmpdir.empty()) return {};
    return write_workspace_tree(settings, state, counted);
}

// Decides from the count `tally` of the names `listed` whether to rewrite
// the tree, and does.
TreeChanges refresh_counted(const LinkSettings& settings, BrowserState& state,
                            WorkspaceRefresh rule, bool trace_count, SEXP listed,
                            const Tally& tally) {
    bool changed = rule == WorkspaceRefresh::unless_empty
                       ? tally.count != 0
                       : state.workspace_unwritten || workspace_changed(state, tally);
    state.object_count = tally.count;
    state.binding_digest.reset();
    if (tally.compare) state.binding_digest = tally.digest.value();
    if (!changed) return {};
    bool knew_active = state.active_bindings;
    // The tree takes the count's listing unless R code may have run since it
    // was made.
    bool listing_holds = !tally.code_ran && (tally.knows_active || !holds_active_binding(listed));
    TreeChanges changes =
        rewrite_workspace(settings, state, trace_count, listing_holds ? listed : nullptr);
    state.workspace_unwritten = !settings.tmpdir.empty() && !changes.workspace;
    // The next count compares with this one's digest: it is taken again when
    // this count did not compare (it came from above the limit) or took an
    // active binding that the tree met for an ordinary one.
    if (tally.count <= state.compare_limit &&
        (!tally.compare || (state.active_bindings && !knew_active)))
        state.binding_digest = count_objects(state, true).digest.value();
    return changes;
}

}  // namespace

TreeChanges tessel_refresh_workspace(const LinkSettings& settings, BrowserState& state,
                                     WorkspaceRefresh rule, bool trace_count) {
    TESSEL_MAIN_THREAD_ONLY();
    if (settings.always_rewrite) return rewrite_workspace(settings, state, trace_count);
    SEXP listed = PROTECT(list_unhidden());
    Tally tally = count_objects(state, state.object_count <= state.compare_limit, listed);
    TreeChanges changes = refresh_counted(settings, state, rule, trace_count, listed, tally);
    UNPROTECT(1);
    return changes;
}
