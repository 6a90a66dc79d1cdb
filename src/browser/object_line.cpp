#include "browser/object_line.h"

#include <cstring>

#include "browser/open_nodes.h"
#include "core/main_thread.h"
#include "core/r_call.h"
#include "core/r_compat.h"

namespace {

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

// R's symbol, made once: symbols live as long as the process.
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

void write_line(SEXP value, const ObjectClass& c, const std::string& name,
                const std::string& prefix, std::string& out) {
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
std::string access_base(const std::string& parent_key, const std::string& name) {
    std::string base = parent_key;
    if (name.compare(0, 2, "[[") == 0 && !base.empty()) base.pop_back();
    return base;
}

// Prefixes deeper than this many bytes are not drawn: a node that deep
// shows its own line only, which also bounds how deep the writer recurses.
constexpr std::size_t DEEPEST_PREFIX = 127;

struct ChildPrefixes {
    std::string mid;
    std::string last;
};

// What stood under the object's branch glyph continues under its children:
// a vertical bar below a middle child, blank below the last. False when the
// children would be deeper than the prefixes draw.
bool child_prefixes(const TreeGlyphs& glyphs, const std::string& prefix,
                    ChildPrefixes& children) {
    std::string converted;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(prefix[i]);
        if (glyphs.utf8 && byte == 0xE2 && i + 2 < prefix.size()) {
            unsigned char third = static_cast<unsigned char>(prefix[i + 2]);
            converted.append(third == 0x94 || third == 0x80 ? " " : "\xE2\x94\x82");
            i += 2;
        } else if (!glyphs.utf8 && (byte == '`' || byte == '-')) {
            converted.push_back(' ');
        } else {
            converted.push_back(static_cast<char>(byte));
        }
    }
    if (converted.size() + glyphs.mid.size() > DEEPEST_PREFIX) return false;
    children.mid = converted + glyphs.mid;
    children.last = converted + glyphs.last;
    return true;
}

void write_elements(const ObjectWriter& writer, SEXP value, const std::string& key,
                    const ChildPrefixes& children, std::string& out) {
    SEXP names = PROTECT(Rf_getAttrib(value, R_NamesSymbol));
    R_xlen_t count = Rf_xlength(value);  // NULL has no elements
    bool named = TYPEOF(names) == STRSXP && XLENGTH(names) > 0;
    for (R_xlen_t i = 0; i < count; ++i) {
        std::string name = named && i < XLENGTH(names) ? R_CHAR(STRING_ELT(names, i)) : "";
        if (name.empty()) name = "[[" + std::to_string(i + 1) + "]]";
        tessel_write_object(writer, VECTOR_ELT(value, i), name, key,
                            i == count - 1 ? children.last : children.mid, out);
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
SEXP evaluate_code(const std::string& code, SEXP methods, bool& parsed) {
    SEXP text = PROTECT(Rf_mkString(code.c_str()));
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
void write_slots(const ObjectWriter& writer, const std::string& base, const std::string& name,
                 const std::string& key, const ChildPrefixes& children, std::string& out) {
    SEXP methods = PROTECT(tessel_loaded_namespace("methods"));
    bool parsed;
    SEXP slots = evaluate_code("slotNames(" + base + name + ")", methods, parsed);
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
        std::string slot = R_CHAR(STRING_ELT(slots, i));
        SEXP slot_value = evaluate_code(base + name + "@" + slot, methods, parsed);
        if (!parsed) {
            out.append("tessel error: invalid code \"").append(name).append("@")
                .append(slot).append("\"\n");
            continue;
        }
        if (slot_value == nullptr) continue;  // a failed slot shows nothing
        PROTECT(slot_value);
        tessel_write_object(writer, slot_value, slot, key,
                            i == count - 1 ? children.last : children.mid, out);
        UNPROTECT(1);
    }
    UNPROTECT(2);
}

}  // namespace

void tessel_write_object(const ObjectWriter& writer, SEXP value, const std::string& name,
                         const std::string& parent_key, const std::string& prefix,
                         std::string& out) {
    TESSEL_MAIN_THREAD_ONLY();
    ObjectClass c = classify(value);
    write_line(value, c, name, prefix, out);
    if (!is_expandable(c)) return;
    std::string base = access_base(parent_key, name);
    std::string key = base + name + (c.mark == '<' ? "@" : "$");
    if (!writer.nodes.is_open(key, c.word, writer.defaults)) return;
    ChildPrefixes children;
    if (!child_prefixes(writer.glyphs, prefix, children)) return;
    if (c.mark == '<')
        write_slots(writer, base, name, key, children, out);
    else
        write_elements(writer, value, key, children, out);
}
