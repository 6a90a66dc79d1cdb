#include "browser/search_path.h"

#include <Rinternals.h>

#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "notify/notify_gate.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

constexpr int EXAMINED_ENTRIES = 62;

SEXP search_path() {
    SEXP call = PROTECT(Rf_lang1(tessel_base_function("search")));
    SEXP entries = tessel_try_eval_silent(call, R_BaseNamespace);
    UNPROTECT(1);
    return entries;
}

// The search path's length without building it: the environments from the
// global one along their enclosures down to base.
int search_length() {
    int n = 0;
    for (SEXP env = R_GlobalEnv; env != R_EmptyEnv; env = tessel_parent_env(env)) ++n;
    return n;
}

void note_tcltk(const char* entry) {
    if (link_state.tcltk_conflict) return;
    if (std::strstr(std::strstr(entry, "package:"), "tcltk") == nullptr) return;
    tessel_print_error("Error: \"tessel\" and \"tcltk\" packages are incompatible!\n");
    link_state.tcltk_conflict = 1;
}

void copy_package_entries(SEXP entries, int n) {
    int slot = 0;
    for (int i = 0; i < n && i < EXAMINED_ENTRIES; ++i) {
        const char* entry = R_CHAR(STRING_ELT(entries, i));
        if (std::strstr(entry, "package:") == nullptr) continue;
        tessel_copy_text(link_state.loaded_packages[slot++], TESSEL_PACKAGE_SLOT_SIZE,
                         entry, TESSEL_PACKAGE_SLOT_SIZE - 1);
        note_tcltk(entry);
    }
    // The slot after the last one filled ends the list.
    link_state.loaded_packages[slot][0] = '\0';
}

// The package's own vim.buildomnils, called from its namespace (so a
// function of that name in the workspace changes nothing).
void build_completion_list(const char* name) {
    SEXP package = tessel_loaded_namespace("tessel");
    if (package == R_NilValue) return;
    PROTECT(package);
    SEXP argument = PROTECT(Rf_mkString(name));
    SEXP call = PROTECT(Rf_lang2(Rf_install("vim.buildomnils"), argument));
    // A failing build is reported by R; the name stays recorded.
    tessel_try_eval(call, package);
    UNPROTECT(3);
}

// Records and builds each package name not met before.
void complete_new_packages() {
    for (int p = 0; p < TESSEL_PACKAGE_SLOTS && link_state.loaded_packages[p][0]; ++p) {
        // An entry whose name was cut away with its colon has no name.
        const char* colon = std::strchr(link_state.loaded_packages[p], ':');
        if (colon == nullptr) continue;
        const char* name = colon + 1;
        for (char* done : link_state.completed_packages) {
            if (std::strcmp(done, name) == 0) break;
            if (done[0] == '\0') {
                tessel_copy_text(done, TESSEL_PACKAGE_SLOT_SIZE, name,
                                 TESSEL_PACKAGE_SLOT_SIZE - 1);
                build_completion_list(name);
                break;
            }
        }
    }
}

bool write_library_names() {
    const char* instance = std::getenv("VIMINSTANCEID");
    char path[TESSEL_PATH_SIZE];
    tessel_format_path(path, "%s/libnames_%s", link_state.tmpdir,
                       instance != nullptr ? instance : "");
    ExchangeFile file(path);
    if (!file.is_open()) {
        tessel_report_unwritable(path);
        return false;
    }
    for (char* done : link_state.completed_packages) {
        if (done[0] == '\0') break;
        file.appendf("%s\n", done);
    }
    if (!file.commit()) {
        tessel_report_unwritable(path);
        return false;
    }
    return true;
}

}  // namespace

bool tessel_package_tables_ready() {
    return link_state.loaded_packages[0] != nullptr;
}

int tessel_scan_search_path() {
    TESSEL_MAIN_THREAD_ONLY();
    int n = search_length();
    if (n == link_state.search_count) return n;
    SEXP entries = search_path();
    if (entries == nullptr) return link_state.search_count;
    PROTECT(entries);
    n = Rf_length(entries);
    copy_package_entries(entries, n);
    UNPROTECT(1);
    complete_new_packages();
    if (!write_library_names()) return n;
    if (link_state.editor_server[0] != '\0')
        tessel_vimclient("RFillLibList()", link_state.editor_server);
    return n;
}
