/*
 * Detects attached or detached packages in two stages: a cheap count of environments first, and
 * R's own search() only when that count differs from the caller's last view. The scan hands its
 * result back without touching the known view; the tcltk check works on such a package list and
 * records a conflict in the browser state.
 */
#include "browser/search_path.h"

#include <Rinternals.h>

#include <cstring>

#include "core/console.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

// The search path's length without building it: the environments from the
// global one along their enclosures down to base.
int search_length() {
    int n = 0;
    // Global and base are both counted, the empty environment is not: global, one package and base
    // give 3.
    for (SEXP env = R_GlobalEnv; env != R_EmptyEnv; env = tessel_parent_env(env)) ++n;
    return n;
}

// R's search(), errors trapped; nullptr when it failed.
SEXP search_entries() {
    SEXP call = PROTECT(Rf_lang1(tessel_base_function("search")));
    SEXP entries = tessel_try_eval_silent(call, R_BaseNamespace);
    UNPROTECT(1);
    return entries;
}

bool is_package_entry(const char* entry) {
    return std::strstr(entry, "package:") != nullptr;
}

}  // namespace

SearchPathScan tessel_scan_search_path(const SearchPathView& known) {
    TESSEL_MAIN_THREAD_ONLY();
    SearchPathScan scan;
    int length = search_length();
    if (length == known.length) return scan;
    SEXP entries = search_entries();
    if (entries == nullptr || TYPEOF(entries) != STRSXP) return scan;
    // The entries arrive unprotected and must survive the loop, which copies each string into C++
    // memory.
    PROTECT(entries);
    std::vector<std::string> packages;
    tessel_r_safe([&] {
        R_xlen_t count = XLENGTH(entries);
        for (R_xlen_t i = 0; i < count; ++i) {
            const char* entry = R_CHAR(STRING_ELT(entries, i));
            if (is_package_entry(entry)) packages.emplace_back(entry);
        }
    });
    UNPROTECT(1);
    // Set only after a complete reading, so the earlier returns leave the scan marked unchanged.
    scan.changed = true;
    scan.found.length = length;
    scan.found.packages.swap(packages);
    return scan;
}

bool tessel_has_tcltk(const std::vector<std::string>& packages) {
    // Without "package:" the inner find gives npos, and a search starting there finds nothing.
    for (const std::string& entry : packages)
        if (entry.find("tcltk", entry.find("package:")) != std::string::npos) return true;
    return false;
}

void tessel_note_tcltk(BrowserState& state, const std::vector<std::string>& packages) {
    // The flag is tested first, so the message prints once per state.
    if (state.tcltk_conflict || !tessel_has_tcltk(packages)) return;
    tessel_print_error("Error: \"tessel\" and \"tcltk\" packages are incompatible!\n");
    state.tcltk_conflict = true;
}
