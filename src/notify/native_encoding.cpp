#include "notify/native_encoding.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

// The element of a named list, or null.
SEXP list_element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(list) != VECSXP || TYPEOF(names) != STRSXP) return nullptr;
    for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
        if (std::strcmp(R_CHAR(STRING_ELT(names, i)), name) == 0)
            return VECTOR_ELT(list, i);
    return nullptr;
}

// Rf_asReal reads logicals and integers alike; NA reads as NaN.
bool is_true(SEXP value) {
    return value != nullptr && Rf_asReal(value) == 1.0;
}

// Windows only: the code page of R's locale, 0 in the C locale.
int code_page(SEXP value) {
    if (value == nullptr) return 0;
    double page = Rf_asReal(value);
    return page > 0 && page < 100000 ? static_cast<int>(page) : 0;
}

const char* codeset(SEXP value) {
    if (value == nullptr || TYPEOF(value) != STRSXP || XLENGTH(value) != 1 ||
        STRING_ELT(value, 0) == NA_STRING)
        return "";
    return R_CHAR(STRING_ELT(value, 0));
}

bool is_ascii_codeset(const char* name) {
    return std::strcmp(name, "ansi_x3.4-1968") == 0 ||
           std::strcmp(name, "ascii") == 0 || std::strcmp(name, "us-ascii") == 0;
}

// Vim's names: "utf-8", "cpN" for Windows code page N, "latin1" for Latin-1
// and for a locale of ASCII only (each byte one character, converted by Vim
// itself), else the codeset in lower case.
void vim_encoding_name(SEXP info, char* out, std::size_t size) {
    int page = code_page(list_element(info, "codepage"));
    char lower[64] = {};
    const char* set = codeset(list_element(info, "codeset"));
    for (std::size_t i = 0; set[i] != '\0' && i + 1 < sizeof lower; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(set[i])));
    if (is_true(list_element(info, "UTF-8")))
        std::snprintf(out, size, "utf-8");
    else if (page > 0)
        std::snprintf(out, size, "cp%d", page);
    else if (is_true(list_element(info, "Latin-1")) || lower[0] == '\0' ||
             is_ascii_codeset(lower))
        std::snprintf(out, size, "latin1");
    else
        std::snprintf(out, size, "%s", lower);
}

}  // namespace

std::string tessel_native_encoding() {
    TESSEL_MAIN_THREAD_ONLY();
    SEXP call = PROTECT(Rf_lang1(Rf_install("l10n_info")));
    SEXP info = tessel_try_eval_silent(call, R_BaseEnv);
    if (info == nullptr) {
        UNPROTECT(1);
        return "";
    }
    PROTECT(info);
    char name[64] = {};
    vim_encoding_name(info, name, sizeof name);
    UNPROTECT(2);
    return name;
}
