#include "lifecycle/command_table.h"

#include "core/protocol.h"

namespace {

constexpr int COLUMNS = 5;
constexpr const char* COLUMN_NAMES[COLUMNS] = {"code", "name", "needs_r",
                                               "reply_formed", "reply"};

}  // namespace

// Only R's own values live here: an allocation error may leave at any point.
extern "C" SEXP tessel_command_table() {
    const int rows = static_cast<int>(COMMAND_COUNT);
    SEXP table = PROTECT(Rf_allocVector(VECSXP, COLUMNS));
    SEXP code = Rf_allocVector(INTSXP, rows);
    SET_VECTOR_ELT(table, 0, code);
    SEXP name = Rf_allocVector(STRSXP, rows);
    SET_VECTOR_ELT(table, 1, name);
    SEXP needs_r = Rf_allocVector(LGLSXP, rows);
    SET_VECTOR_ELT(table, 2, needs_r);
    SEXP reply_formed = Rf_allocVector(LGLSXP, rows);
    SET_VECTOR_ELT(table, 3, reply_formed);
    SEXP reply = Rf_allocVector(STRSXP, rows);
    SET_VECTOR_ELT(table, 4, reply);
    for (int i = 0; i < rows; ++i) {
        const Command& command = COMMANDS[i];
        INTEGER(code)[i] = command.code;
        SET_STRING_ELT(name, i, Rf_mkChar(command.name));
        LOGICAL(needs_r)[i] = command.needs_r;
        LOGICAL(reply_formed)[i] = command.reply_formed;
        SET_STRING_ELT(reply, i, Rf_mkChar(command.reply));
    }
    SEXP names = PROTECT(Rf_allocVector(STRSXP, COLUMNS));
    for (int i = 0; i < COLUMNS; ++i) SET_STRING_ELT(names, i, Rf_mkChar(COLUMN_NAMES[i]));
    Rf_setAttrib(table, R_NamesSymbol, names);
    UNPROTECT(2);
    return table;
}
