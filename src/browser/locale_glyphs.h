// The locale test: UTF-8 tree glyphs or ASCII ones.
#pragma once

#include "core/link_settings.h"

// The glyphs for LC_MESSAGES, LC_ALL and LANG, joined as the peer joins them.
TreeGlyphs tessel_locale_glyphs();
