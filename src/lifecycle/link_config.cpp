#include "lifecycle/link_config.h"

#include <Rinternals.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/r_boundary.h"
#include "core/r_call.h"

namespace {

// A wait in seconds as milliseconds: from 0 up to one day, which longer
// waits (Inf among them) are cut to. The R side has already replaced values
// that are no number or negative with the default.
int wait_milliseconds(double value) {
    constexpr double MAX_SECONDS = 86400;
    if (!(value > 0)) return 0;  // NaN included
    return static_cast<int>(std::lround(std::min(value, MAX_SECONDS) * 1000.0));
}

// The list's element `name` (R_NilValue when it has none).
SEXP element(SEXP list, const char* name) {
    SEXP names = Rf_getAttrib(list, R_NamesSymbol);
    if (TYPEOF(names) != STRSXP) return R_NilValue;
    for (R_xlen_t i = 0; i < XLENGTH(names) && i < XLENGTH(list); ++i)
        if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
    return R_NilValue;
}

// The list's element `name` as a number; NA when it holds none.
double number_element(SEXP list, const char* name) {
    SEXP value = element(list, name);
    bool number = (TYPEOF(value) == REALSXP || TYPEOF(value) == INTSXP ||
                   TYPEOF(value) == LGLSXP) && XLENGTH(value) > 0;
    return number ? Rf_asReal(value) : NA_REAL;
}

// The wait of the list's element `name` into `ms`, which keeps its default
// when the list holds none.
void read_wait(SEXP list, const char* name, int& ms) {
    double seconds = number_element(list, name);
    if (!std::isnan(seconds)) ms = wait_milliseconds(seconds);
}

// The first text of the list's element `name`; empty when it holds none.
std::string text_element(SEXP list, const char* name) {
    SEXP value = element(list, name);
    if (TYPEOF(value) != STRSXP || XLENGTH(value) == 0 || STRING_ELT(value, 0) == NA_STRING)
        return "";
    return CHAR(STRING_ELT(value, 0));
}

// tessel_link_options() of the package's namespace; R_NilValue where the
// library was loaded without it.
SEXP link_options() {
    SEXP space = tessel_loaded_namespace("tessel");
    if (space == R_NilValue) return R_NilValue;
    SEXP call = PROTECT(Rf_lang1(Rf_install("tessel_link_options")));
    SEXP options = Rf_eval(call, space);
    UNPROTECT(1);
    return options;
}

// The options that R checked; defaults where there are none. What R gave
// is read once R's part is done, by calls that raise no R error whatever
// it holds.
void read_options(LinkConfig& config) {
    SEXP options = tessel_r_safe([] { return PROTECT(link_options()); });
    if (TYPEOF(options) == VECSXP) {
        read_wait(options, "job_wait", config.job_wait_ms);
        read_wait(options, "vim_wait", config.vim_wait_ms);
        config.check_sender = number_element(options, "check_sender") == 1;
        config.require_key = number_element(options, "require_key") == 1;
        config.vim_protocol = text_element(options, "vim_protocol");
        config.session_dir = text_element(options, "session_dir");
    }
    UNPROTECT(1);
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void read_environment(LinkConfig& config) {
    config.tmpdir = variable("MARVOLT_TMPDIR");
    config.instance_id = tessel_instance_id();
    config.editor_variable_set = std::getenv("VIMEDITOR_SVRNM") != nullptr;
    config.editor_variable = variable("VIMEDITOR_SVRNM");
    config.neovim_variable = variable("NVIM");
}

}  // namespace

LinkConfig tessel_read_link_config(int verbosity, int open_data_frames, int open_lists,
                                   int list_hidden, int always_rewrite) {
    LinkConfig config;
    config.verbosity = verbosity;
    config.open_data_frames = open_data_frames != 0;
    config.open_lists = open_lists != 0;
    config.list_hidden = list_hidden != 0;
    config.always_rewrite = always_rewrite != 0;
    read_options(config);
    read_environment(config);
    return config;
}
