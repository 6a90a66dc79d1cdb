/*
 * Extends the completion lists to the packages that a search path view brings in, and writes whole
 * files for R code. Names not yet in state.completed are recorded and passed to the R builder one
 * at a time; the full record then goes out, one name per line. Both entry points fill an
 * ExchangeFile's text and take the result of commit as their outcome.
 */
#include "browser/completion_lists.h"

#include <Rinternals.h>

#include <algorithm>

#include "core/exchange_file.h"
#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

// The package's own vim.buildomnils, called from its namespace (so a
// function of that name in the workspace changes nothing). A failing build
// is reported by R.
void build_completion_list(const std::string& name) {
    SEXP package = tessel_loaded_namespace("tessel");
    if (package == R_NilValue) return;
    PROTECT(package);
    SEXP argument = PROTECT(Rf_mkString(name.c_str()));
    SEXP call = PROTECT(Rf_lang2(Rf_install("vim.buildomnils"), argument));
    tessel_try_eval(call, package);
    UNPROTECT(3);
}

// The name after the entry's colon ("package:stats" names stats).
std::string package_name(const std::string& entry) {
    // Without a colon, find gives npos and npos + 1 wraps to 0, so the entry comes back whole.
    return entry.substr(entry.find(':') + 1);
}

bool write_library_names(const std::string& path, const std::vector<std::string>& names) {
    ExchangeFile file(path.c_str());
    // The outcome rests on commit alone: a file that did not open skips the loop and still goes
    // through it.
    if (file.is_open())
        for (const std::string& name : names) file.text().append(name).push_back('\n');
    if (!file.commit()) {
        tessel_report_unwritable(path.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool tessel_complete_packages(const LinkSettings& settings, BrowserState& state,
                              const SearchPathView& view) {
    TESSEL_MAIN_THREAD_ONLY();
    for (const std::string& entry : view.packages) {
        std::string name = package_name(entry);
        // "package:" alone names nothing to complete.
        if (name.empty()) continue;
        if (std::find(state.completed.begin(), state.completed.end(), name) !=
            state.completed.end())
            continue;
        // Recorded before the build, so neither an R error nor a name repeated in the view starts
        // a second build.
        state.completed.push_back(name);
        tessel_r_safe([&name] { build_completion_list(name); });
    }
    return write_library_names(settings.tmpdir + "/libnames_" + tessel_instance_id(),
                               state.completed);
}

extern "C" SEXP tessel_write_exchange_text(SEXP path, SEXP text) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!Rf_isString(path) || Rf_length(path) != 1 || STRING_ELT(path, 0) == NA_STRING ||
        !Rf_isString(text) || Rf_length(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
        return Rf_ScalarLogical(FALSE);
    ExchangeFile file(R_CHAR(STRING_ELT(path, 0)), LineEnds::as_given);
    SEXP bytes = STRING_ELT(text, 0);
    // Rf_length of a CHARSXP is its count of bytes, not characters, so multibyte text is copied
    // whole.
    file.text().assign(R_CHAR(bytes), static_cast<std::size_t>(Rf_length(bytes)));
    return Rf_ScalarLogical(file.commit() ? TRUE : FALSE);
}
