/*
 * Draws the attached packages as a text tree, with the objects of each open package beneath its
 * line. A refresh scans the search path against the view recorded in the state and goes on to the
 * writer only when they differ. The writer builds the whole text in memory, commits it, and only
 * then records the view as shown, so that record follows what the file holds.
 */
#include "browser/library_tree.h"

#include <Rinternals.h>

#include <string>

#include "browser/object_line.h"
#include "browser/search_path.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

// Evaluates base's function(args), errors trapped and quiet.
SEXP call_quietly(const char* function, SEXP a, SEXP b = nullptr) {
    SEXP symbol = tessel_base_function(function);
    // The result comes back unprotected, and is nullptr when the call failed: callers test it,
    // then protect it before anything else allocates.
    SEXP call = PROTECT(b == nullptr ? Rf_lang2(symbol, a) : Rf_lang3(symbol, a, b));
    SEXP value = tessel_try_eval_silent(call, R_BaseNamespace);
    UNPROTECT(1);
    return value;
}

void write_package_objects(const ObjectWriter& writer, const std::string& entry,
                           const std::string& mid, const std::string& last,
                           std::string& out) {
    SEXP where = PROTECT(Rf_mkString(entry.c_str()));
    // By default objects() sorts the names and leaves out those that start with a dot.
    SEXP names = call_quietly("objects", where);
    if (names == nullptr || TYPEOF(names) != STRSXP) {
        UNPROTECT(1);
        return;
    }
    PROTECT(names);
    // Object keys in the open-node registry start with the package entry, as in "package:stats-",
    // so equal names in two packages open and close separately.
    std::string parent_key = entry + "-";
    R_xlen_t count = XLENGTH(names);
    for (R_xlen_t k = 0; k < count; ++k) {
        SEXP name = STRING_ELT(names, k);
        // With three names, k = 0 and 1 take the middle glyph and k = 2 the closing one.
        const std::string& prefix = k == count - 1 ? last : mid;
        SEXP value = call_quietly("get", PROTECT(Rf_ScalarString(name)), where);
        if (value == nullptr) {
            // A value that cannot be had (a failing binding or lazy load)
            // still shows as an object of its own.
            out.append(prefix).append("=#").append(R_CHAR(name)).append("\t\n");
        } else {
            PROTECT(value);
            tessel_write_object(writer, value, R_CHAR(name), parent_key, prefix, out);
            UNPROTECT(1);
        }
        UNPROTECT(1);
    }
    UNPROTECT(2);
}

// The packages' lines; the objects of open packages beneath them, drawn
// with lists and data frames closed.
void write_packages(const LinkSettings& settings, BrowserState& state,
                    const SearchPathView& view, std::string& text) {
    ObjectWriter writer{state.nodes, NodeDefaults{false, false}, settings.glyphs};
    const std::string mid = "   " + settings.glyphs.mid;
    const std::string last = "   " + settings.glyphs.last;
    tessel_r_safe([&] {
        for (const std::string& entry : view.packages) {
            // Skips the 8 bytes of "package:", so "package:stats" shows as "##stats".
            text.append("   ##").append(entry, 8, std::string::npos).append("\t\n");
            if (!state.nodes.is_open(entry, "library", writer.defaults)) continue;
            if (state.tcltk_conflict) {
                // The package keeps its own line; only its objects are left out.
                tessel_print_error("Error: Cannot open libraries due to conflict between "
                                   "\"tessel\" and \"tcltk\" packages.\n");
                continue;
            }
            write_package_objects(writer, entry, mid, last, text);
        }
    });
}

}  // namespace

TreeChanges tessel_write_library_tree(const LinkSettings& settings, BrowserState& state,
                                      const SearchPathView& view) {
    TESSEL_MAIN_THREAD_ONLY();
    const std::string& path = settings.library_tree_path;
    ExchangeFile file(path.c_str());
    if (!file.is_open()) {
        tessel_report_unwritable(path.c_str());
        return {};
    }
    file.text().append("Libraries | .GlobalEnv\n\n");
    write_packages(settings, state, view, file.text());
    // A file that could not be written whole is not reported to Vim, and
    // still shows what it showed: the next refresh writes it again.
    if (!file.commit()) {
        tessel_report_unwritable(path.c_str());
        return {};
    }
    state.shown = view;
    TreeChanges changes;
    changes.library = true;
    return changes;
}

TreeChanges tessel_refresh_library_tree(const LinkSettings& settings, BrowserState& state) {
    TESSEL_MAIN_THREAD_ONLY();
    SearchPathScan scan = tessel_scan_search_path(state.shown);
    if (!scan.changed) return {};
    // Goes before the write, which reads the conflict flag in the state.
    tessel_note_tcltk(state, scan.found.packages);
    return tessel_write_library_tree(settings, state, scan.found);
}
