#include "listener/evaluation.h"

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include "browser/search_path.h"
#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

const char* const TCLTK_CONFLICT_LINE =
    "Error: \"tessel\" and \"tcltk\" packages are incompatible!\n";

bool tcltk_conflict_holds() {
    // While the Object Browser is open its refreshes keep the flag current.
    if (!link_state.tcltk_conflict && !link_state.browser_open &&
        tessel_package_tables_ready())
        tessel_scan_search_path();
    return link_state.tcltk_conflict != 0;
}

// Writes the line for an evaluated value. Values without a first element
// (length 0) read as "EMPTY", like an empty character vector.
void write_value(ExchangeFile& file, SEXP value) {
    switch (TYPEOF(value)) {
    case LGLSXP:
    case INTSXP:
        if (Rf_xlength(value) == 0) break;
        // One element, read without expanding a compact sequence.
        file.appendf("%d\n", TYPEOF(value) == LGLSXP ? LOGICAL_ELT(value, 0)
                                                      : INTEGER_ELT(value, 0));
        return;
    case REALSXP:
        if (Rf_xlength(value) == 0) break;
        file.appendf("%f\n", REAL_ELT(value, 0));
        return;
    case STRSXP: {
        if (Rf_xlength(value) == 0) break;
        SEXP first = PROTECT(tessel_first_string(value));
        file.append(first != R_NilValue ? R_CHAR(first) : "");
        file.append("\n");
        UNPROTECT(1);
        return;
    }
    default:
        file.append("RTYPE\n");
        return;
    }
    file.append("EMPTY\n");
}

// Parses the whole text and evaluates its first expression. A text that
// holds no expression (empty, blanks, a comment) writes "EMPTY".
void write_evaluation(ExchangeFile& file, const char* code) {
    SEXP text = PROTECT(Rf_allocVector(STRSXP, 1));
    SET_STRING_ELT(text, 0, Rf_mkChar(code));
    ParseStatus status;
    SEXP parsed = PROTECT(tessel_try_parse(text, &status));
    if (status != PARSE_OK) {
        file.append("INVALID\n");
    } else if (Rf_length(parsed) == 0) {
        file.append("EMPTY\n");
    } else {
        SEXP value = tessel_try_eval(VECTOR_ELT(parsed, 0), R_GlobalEnv);
        if (value == nullptr) {
            file.append("ERROR\n");
        } else {
            PROTECT(value);
            write_value(file, value);
            UNPROTECT(1);
        }
    }
    UNPROTECT(2);
}

}  // namespace

void tessel_evaluate(const char* code) {
    TESSEL_MAIN_THREAD_ONLY();
    char path[TESSEL_PATH_SIZE];
    tessel_format_path(path, "%s/eval_reply", link_state.tmpdir, "");
    ExchangeFile file(path);
    if (!file.is_open()) {
        tessel_report_unwritable(path);
        return;
    }
    tessel_r_safe([&file, code] {
        if (tcltk_conflict_holds())
            file.append(TCLTK_CONFLICT_LINE);
        else
            write_evaluation(file, code);
    });
    if (!file.commit()) tessel_report_unwritable(path);
}
