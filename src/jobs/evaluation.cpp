#include "jobs/evaluation.h"

#include <Rinternals.h>
#include <R_ext/Parse.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "core/exchange_file.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_boundary.h"
#include "core/r_call.h"
#include "jobs/browser_commands.h"
#include "jobs/reply_file.h"

namespace {

const char* const TCLTK_CONFLICT_LINE =
    "Error: \"tessel\" and \"tcltk\" packages are incompatible!\n";

// One evaluation: its R work runs contained (tessel_contained), and the
// line is formed there from the protected value. `line` belongs to the
// caller's frame, which R's jump to the boundary never skips; it is filled
// after the last R call only.
struct Evaluation {
    const char* code;
    std::string* line;
    bool evaluating = false;   // parsed: a jump out of the context is an R error
};

// No exception may leave into R's frames: a line that finds no memory stays
// empty.
void set_line(Evaluation& evaluation, const char* text) {
    try {
        evaluation.line->assign(text);
        evaluation.line->push_back('\n');
    } catch (const std::bad_alloc&) {
        evaluation.line->clear();
    }
}

// The line for an evaluated value. Values without a first element (length
// 0) read as "EMPTY", like an empty character vector. R calls end before
// the line is formed.
void form_value_line(Evaluation& evaluation, SEXP value) {
    char number[64];
    int type = TYPEOF(value);
    if (type != LGLSXP && type != INTSXP && type != REALSXP && type != STRSXP) {
        set_line(evaluation, "RTYPE");
        return;
    }
    if (Rf_xlength(value) == 0) {
        set_line(evaluation, "EMPTY");
        return;
    }
    if (type == STRSXP) {
        SEXP first = PROTECT(tessel_first_string(value));
        if (first == R_NilValue)
            set_line(evaluation, "");
        else
            set_line(evaluation, R_CHAR(first));
        UNPROTECT(1);
        return;
    }
    // One element, read without expanding a compact sequence. NA reads as
    // "NA" in every type; a NaN that is not NA keeps the C runtime's text.
    if (type == REALSXP) {
        double real = REAL_ELT(value, 0);
        if (ISNA(real)) {
            set_line(evaluation, "NA");
            return;
        }
        std::snprintf(number, sizeof number, "%f", real);
    } else {
        int integer = type == LGLSXP ? LOGICAL_ELT(value, 0) : INTEGER_ELT(value, 0);
        if (integer == NA_INTEGER) {
            set_line(evaluation, "NA");
            return;
        }
        std::snprintf(number, sizeof number, "%d", integer);
    }
    set_line(evaluation, number);
}

// Whether the text is valid in R's native encoding. In a multibyte locale
// R's parser raises an error (and prints it) at a byte sequence that is no
// character; such a text is refused before it reaches the parser.
bool valid_in_native_encoding(const char* code) {
    if (MB_CUR_MAX <= 1) return true;
    return std::mbstowcs(nullptr, code, 0) != static_cast<std::size_t>(-1);
}

// Parses the whole text and evaluates its first expression. A text that
// holds no expression (empty, blanks, a comment) writes "EMPTY".
void parse_and_evaluate(Evaluation& evaluation) {
    SEXP text = PROTECT(Rf_mkString(evaluation.code));
    ParseStatus status;
    SEXP parsed = PROTECT(R_ParseVector(text, -1, &status, R_NilValue));
    if (status != PARSE_OK) {
        set_line(evaluation, "INVALID");
    } else if (Rf_length(parsed) == 0) {
        set_line(evaluation, "EMPTY");
    } else {
        evaluation.evaluating = true;
        SEXP value = PROTECT(Rf_eval(VECTOR_ELT(parsed, 0), R_GlobalEnv));
        form_value_line(evaluation, value);
        UNPROTECT(1);
    }
    UNPROTECT(2);
}

// The evaluation's line; left empty when memory ran out for it.
void form_evaluation_line(const char* code, std::string& line) {
    line.clear();
    Evaluation evaluation = {code, &line};
    if (!valid_in_native_encoding(code)) {
        set_line(evaluation, "INVALID");
        return;
    }
    if (tessel_contained([&] { parse_and_evaluate(evaluation); })) return;
    // R's jump ended at the boundary: an error in the code (R has printed
    // it) or, while parsing, one the parser raised.
    line.clear();
    set_line(evaluation, evaluation.evaluating ? "ERROR" : "INVALID");
}

}  // namespace

void tessel_evaluate(const char* code, BrowserState& browser, ReplyFile& reply_file) {
    TESSEL_MAIN_THREAD_ONLY();
    const char* path = link_state.settings.eval_reply_path.c_str();
    if (!tessel_reply_file_current(reply_file, path) && !tessel_reply_file_make(reply_file, path)) {
        tessel_report_unwritable(path);
        return;
    }
    std::string line;
    tessel_browser_look_for_tcltk(browser);
    if (browser.tcltk_conflict)
        line.assign(TCLTK_CONFLICT_LINE);
    else
        form_evaluation_line(code, line);
    // The job's boundary turns this into R's out-of-memory error.
    if (line.empty()) throw std::bad_alloc();
    if (!tessel_reply_file_write(reply_file, line.data(), line.size()))
        tessel_report_unwritable(path);
}
