/*
 * Picks the branch glyphs of the trees by searching three locale variables for a UTF-8 mark in any
 * letter case.
 */
#include "browser/locale_glyphs.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {

void append_variable(std::string& text, const char* name) {
    const char* value = std::getenv(name);
    // getenv gives null for an unset variable, which append must not receive.
    if (value != nullptr) text.append(value);
}

}  // namespace

TreeGlyphs tessel_locale_glyphs() {
    // The three values are joined without separators, as the peer does.
    std::string text;
    append_variable(text, "LC_MESSAGES");
    append_variable(text, "LC_ALL");
    append_variable(text, "LANG");
    // Upper case lets "en_US.utf8" match "UTF8"; the unsigned char cast keeps bytes above 127
    // valid for toupper.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool utf8 = text.find("UTF-8") != std::string::npos || text.find("UTF8") != std::string::npos;
    TreeGlyphs glyphs;
    glyphs.utf8 = utf8;
    glyphs.mid = utf8 ? "\xE2\x94\x9C\xE2\x94\x80 " : "|- ";
    glyphs.last = utf8 ? "\xE2\x94\x94\xE2\x94\x80 " : "`- ";
    return glyphs;
}
