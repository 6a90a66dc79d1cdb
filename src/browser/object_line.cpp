#include "browser/object_line.h"

#include <cstdio>
#include <cstring>

#include "browser/open_nodes.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

constexpr int CODE_SIZE = 127;   // R code for S4 slots keeps at most 126 bytes

struct ObjectClass {
    char mark;
    const char* word;
};

// A class attribute names a class only when it is a character vector (C
// code can set any value there).
bool has_class(SEXP value, const char* name) {
    SEXP classes = Rf_getAttrib(value, R_ClassSymbol);
    if (TYPEOF(classes) != STRSXP) return false;
    R_xlen_t count = XLENGTH(classes);
    for (R_xlen_t i = 0; i < count; ++i)
        if (std::strcmp(R_CHAR(STRING_ELT(classes, i)), name) == 0) return true;
    return false;
}

// By the value's type first: a class attribute alone never makes a list
// or a data frame of something that has no elements to show. A character
// vector's elements are not looked at (a deferred one stays unexpanded).
ObjectClass classify(SEXP value) {
    switch (TYPEOF(value)) {
    case LGLSXP:
        return {'%', "logical"};
    case INTSXP:
        if (has_class(value, "factor")) return {'\'', "factor"};
        return {'{', "numeric"};
    case REALSXP:
        return {'{', "numeric"};
    case STRSXP:
        if (XLENGTH(value) > 0) return {'"', "character"};
        break;
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
        return {'(', "function"};
    case VECSXP:
        if (has_class(value, "data.frame")) return {'[', "data.frame"};
        return {'[', "list"};
    case NILSXP:
        return {'[', "list"};
    default:
        break;
    }
    if (Rf_isS4(value)) return {'<', "s4"};
    return {'=', "other"};
}

bool is_expandable(const ObjectClass& c) { return c.mark == '[' || c.mark == '<'; }

SEXP label_symbol() {
    static SEXP symbol = Rf_install("label");
    return symbol;
}

// Appends the first element of a character "label" attribute.
void append_label(SEXP value, std::string& out) {
    SEXP label = Rf_getAttrib(value, label_symbol());
    if (TYPEOF(label) != STRSXP || XLENGTH(label) == 0) return;
    SEXP first = PROTECT(tessel_first_string(label));
    if (first != R_NilValue) out.append(R_CHAR(first));
    UNPROTECT(1);
}

void write_line(SEXP value, const ObjectClass& c, const char* name,
                const char* prefix, std::string& out) {
    out.append(prefix);
    out.push_back(c.mark);
    out.push_back('#');
    out.append(name);
    out.push_back('\t');
    append_label(value, out);
    out.push_back('\n');
}

// The parent key as the start of an R access path: an element without a
// name reads as an index expression, so the parent's "$" goes.
void access_base(const char* parent_key, const char* name,
                 char (&base)[TESSEL_KEY_SIZE]) {
    tessel_copy_text(base, sizeof base, parent_key, TESSEL_KEY_SIZE - 1);
    std::size_t length = std::strlen(base);
    if (std::strncmp(name, "[[", 2) == 0 && length > 0) base[length - 1] = '\0';
}

// What stood under the object's branch glyph continues under its children:
// a vertical bar below a middle child, blank below the last.
bool child_prefixes(const char* prefix, char (&mid)[TESSEL_PREFIX_SIZE],
                    char (&last)[TESSEL_PREFIX_SIZE]) {
    std::string converted;
    for (const char* p = prefix; *p != '\0'; ++p) {
        unsigned char byte = static_cast<unsigned char>(*p);
        if (link_state.utf8 && byte == 0xE2 && p[1] != '\0' && p[2] != '\0') {
            unsigned char third = static_cast<unsigned char>(p[2]);
            converted.append(third == 0x94 || third == 0x80 ? " " : "\xE2\x94\x82");
            p += 2;
        } else if (!link_state.utf8 && (byte == '`' || byte == '-')) {
            converted.push_back(' ');
        } else {
            converted.push_back(static_cast<char>(byte));
        }
    }
    // Deeper than the prefixes can draw: the node shows its own line only.
    std::size_t glyph = std::strlen(link_state.branch_mid);
    if (converted.size() + glyph >= TESSEL_PREFIX_SIZE) return false;
    std::snprintf(mid, sizeof mid, "%s%s", converted.c_str(), link_state.branch_mid);
    std::snprintf(last, sizeof last, "%s%s", converted.c_str(), link_state.branch_last);
    return true;
}

void write_elements(SEXP value, const char* key, const char* mid,
                    const char* last, std::string& out) {
    SEXP names = PROTECT(Rf_getAttrib(value, R_NamesSymbol));
    R_xlen_t count = Rf_xlength(value);  // NULL has no elements
    bool named = TYPEOF(names) == STRSXP && XLENGTH(names) > 0;
    char index_name[64];
    for (R_xlen_t i = 0; i < count; ++i) {
        const char* name = named && i < XLENGTH(names) ? R_CHAR(STRING_ELT(names, i)) : "";
        if (name[0] == '\0') {
            std::snprintf(index_name, sizeof index_name, "[[%lld]]",
                          static_cast<long long>(i + 1));
            name = index_name;
        }
        tessel_write_object(VECTOR_ELT(value, i), name, key,
                            i == count - 1 ? last : mid, out);
    }
    UNPROTECT(1);
}

// The calls that the slot code makes are the library's own: `$`, `@`,
// `[[` come from base and slotNames from methods, whatever the workspace
// defines. The names of the objects on the path are looked up as usual.
void pin_functions(SEXP expression, SEXP methods) {
    if (TYPEOF(expression) != LANGSXP) return;
    SEXP head = CAR(expression);
    if (TYPEOF(head) == SYMSXP) {
        const char* name = R_CHAR(PRINTNAME(head));
        if (std::strcmp(name, "slotNames") == 0)
            SETCAR(expression, Rf_findFun(head, methods));
        else if (std::strcmp(name, "$") == 0 || std::strcmp(name, "@") == 0 ||
                 std::strcmp(name, "[[") == 0)
            SETCAR(expression, tessel_base_function(name));
    } else {
        pin_functions(head, methods);
    }
    for (SEXP argument = CDR(expression); argument != R_NilValue; argument = CDR(argument))
        pin_functions(CAR(argument), methods);
}

// Parses `code` and evaluates its first expression in the global
// environment, errors trapped. Returns nullptr with `parsed` false when it
// does not parse, nullptr with `parsed` true when the evaluation failed
// (also when `methods`, which S4 code needs, is R_NilValue: not loaded).
SEXP evaluate_code(const char* code, SEXP methods, bool& parsed) {
    SEXP text = PROTECT(Rf_mkString(code));
    ParseStatus status;
    SEXP expressions = PROTECT(tessel_try_parse(text, &status));
    parsed = status == PARSE_OK && Rf_length(expressions) > 0;
    SEXP value = nullptr;
    if (parsed && methods != R_NilValue) {
        SEXP expression = VECTOR_ELT(expressions, 0);
        pin_functions(expression, methods);
        value = tessel_try_eval_silent(expression, R_GlobalEnv);
    }
    UNPROTECT(2);
    return value;
}

// The slots' code needs the methods namespace: it is looked up once for
// the object, not once for each slot.
void write_slots(const char* base, const char* name, const char* key,
                 const char* mid, const char* last, std::string& out) {
    SEXP methods = PROTECT(tessel_loaded_namespace("methods"));
    char code[CODE_SIZE];
    std::snprintf(code, sizeof code, "slotNames(%s%s)", base, name);
    bool parsed;
    SEXP slots = evaluate_code(code, methods, parsed);
    if (!parsed) {
        out.append("tessel error: invalid value in slotNames(").append(name).append(")\n");
        UNPROTECT(1);
        return;
    }
    if (slots == nullptr || TYPEOF(slots) != STRSXP) {
        out.append("tessel error: ").append(name).append("\n");
        UNPROTECT(1);
        return;
    }
    PROTECT(slots);
    R_xlen_t count = XLENGTH(slots);
    for (R_xlen_t i = 0; i < count; ++i) {
        const char* slot = R_CHAR(STRING_ELT(slots, i));
        std::snprintf(code, sizeof code, "%s%s@%s", base, name, slot);
        SEXP slot_value = evaluate_code(code, methods, parsed);
        if (!parsed) {
            out.append("tessel error: invalid code \"").append(name).append("@")
                .append(slot).append("\"\n");
            continue;
        }
        if (slot_value == nullptr) continue;  // a failed slot shows nothing
        PROTECT(slot_value);
        tessel_write_object(slot_value, slot, key, i == count - 1 ? last : mid, out);
        UNPROTECT(1);
    }
    UNPROTECT(2);
}

}  // namespace

void tessel_write_object(SEXP value, const char* name, const char* parent_key,
                         const char* prefix, std::string& out) {
    TESSEL_MAIN_THREAD_ONLY();
    ObjectClass c = classify(value);
    write_line(value, c, name, prefix, out);
    if (!is_expandable(c)) return;
    char base[TESSEL_KEY_SIZE];
    access_base(parent_key, name, base);
    char key[TESSEL_KEY_SIZE];
    std::snprintf(key, sizeof key, "%s%s%s", base, name, c.mark == '<' ? "@" : "$");
    if (tessel_node_is_open(key, c.word) != 1) return;
    char mid[TESSEL_PREFIX_SIZE];
    char last[TESSEL_PREFIX_SIZE];
    if (!child_prefixes(prefix, mid, last)) return;
    if (c.mark == '<')
        write_slots(base, name, key, mid, last, out);
    else
        write_elements(value, key, mid, last, out);
}
