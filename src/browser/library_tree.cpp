#include "browser/library_tree.h"

#include <Rinternals.h>

#include <cstdio>
#include <string>

#include "browser/object_line.h"
#include "browser/open_nodes.h"
#include "browser/search_path.h"
#include "core/console.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

constexpr int PACKAGE_TEXT_SIZE = 64;

// Lists and lists' defaults are closed while the library tree is written;
// the user's defaults come back on every path.
class ClosedDefaults {
public:
    ClosedDefaults()
        : data_frames_(link_state.open_data_frames), lists_(link_state.open_lists) {
        link_state.open_data_frames = 0;
        link_state.open_lists = 0;
    }
    ~ClosedDefaults() {
        link_state.open_data_frames = data_frames_;
        link_state.open_lists = lists_;
    }
    ClosedDefaults(const ClosedDefaults&) = delete;
    ClosedDefaults& operator=(const ClosedDefaults&) = delete;

private:
    int data_frames_;
    int lists_;
};

// Evaluates base's function(args), errors trapped and quiet.
SEXP call_quietly(const char* function, SEXP a, SEXP b = nullptr) {
    SEXP symbol = tessel_base_function(function);
    SEXP call = PROTECT(b == nullptr ? Rf_lang2(symbol, a) : Rf_lang3(symbol, a, b));
    SEXP value = tessel_try_eval_silent(call, R_BaseNamespace);
    UNPROTECT(1);
    return value;
}

void write_package_objects(const char* entry, const char* mid, const char* last,
                           std::string& out) {
    SEXP where = PROTECT(Rf_mkString(entry));
    SEXP names = call_quietly("objects", where);
    if (names == nullptr || TYPEOF(names) != STRSXP) {
        UNPROTECT(1);
        return;
    }
    PROTECT(names);
    char parent_key[PACKAGE_TEXT_SIZE];
    std::snprintf(parent_key, sizeof parent_key, "%s-", entry);
    R_xlen_t count = XLENGTH(names);
    for (R_xlen_t k = 0; k < count; ++k) {
        SEXP name = STRING_ELT(names, k);
        const char* prefix = k == count - 1 ? last : mid;
        SEXP value = call_quietly("get", PROTECT(Rf_ScalarString(name)), where);
        if (value == nullptr) {
            // A value that cannot be had (a failing binding or lazy load)
            // still shows as an object of its own.
            out.append(prefix).append("=#").append(R_CHAR(name)).append("\t\n");
        } else {
            PROTECT(value);
            tessel_write_object(value, R_CHAR(name), parent_key, prefix, out);
            UNPROTECT(1);
        }
        UNPROTECT(1);
    }
    UNPROTECT(2);
}

}  // namespace

void tessel_write_library_tree() {
    TESSEL_MAIN_THREAD_ONLY();
    int n = tessel_scan_search_path();
    if (n == link_state.search_count) return;
    link_state.search_count = n;
    ExchangeFile file(link_state.library_tree_path);
    if (!file.is_open()) {
        tessel_report_unwritable(link_state.library_tree_path);
        return;
    }
    std::string& text = file.text();
    text.append("Libraries | .GlobalEnv\n\n");
    char mid[PACKAGE_TEXT_SIZE];
    char last[PACKAGE_TEXT_SIZE];
    std::snprintf(mid, sizeof mid, "   %s", link_state.branch_mid);
    std::snprintf(last, sizeof last, "   %s", link_state.branch_last);
    {
        ClosedDefaults closed;
        tessel_r_safe([&] {
            for (char* entry : link_state.loaded_packages) {
                if (entry[0] == '\0') break;
                text.append("   ##").append(entry + 8).append("\t\n");
                if (tessel_node_is_open(entry, "library") != 1) continue;
                if (link_state.tcltk_conflict) {
                    tessel_print_error("Error: Cannot open libraries due to conflict between "
                                       "\"tessel\" and \"tcltk\" packages.\n");
                    continue;
                }
                write_package_objects(entry, mid, last, text);
            }
        });
    }
    // A file that could not be written whole is not reported to Vim.
    if (!file.commit()) {
        tessel_report_unwritable(link_state.library_tree_path);
        return;
    }
    link_state.libs_written = 2;
}
