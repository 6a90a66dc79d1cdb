#include "browser/locale_glyphs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/link_state.h"

namespace {

constexpr std::size_t LOCALE_TEXT_SIZE = 1024;

void append_variable(char (&text)[LOCALE_TEXT_SIZE], const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return;
    std::size_t used = std::strlen(text);
    tessel_copy_text(text + used, LOCALE_TEXT_SIZE - used, value,
                     LOCALE_TEXT_SIZE);
}

}  // namespace

void tessel_choose_glyphs() {
    // The three values are joined without separators, as the peer does.
    char text[LOCALE_TEXT_SIZE] = {};
    append_variable(text, "LC_MESSAGES");
    append_variable(text, "LC_ALL");
    append_variable(text, "LANG");
    for (char* c = text; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    bool utf8 = std::strstr(text, "UTF-8") != nullptr ||
                std::strstr(text, "UTF8") != nullptr;
    link_state.utf8 = utf8 ? 1 : 0;
    std::strcpy(link_state.branch_mid, utf8 ? "\xE2\x94\x9C\xE2\x94\x80 " : "|- ");
    std::strcpy(link_state.branch_last, utf8 ? "\xE2\x94\x94\xE2\x94\x80 " : "`- ");
}
