// The locale test: UTF-8 tree glyphs or ASCII ones.
#pragma once

// Sets `utf8`, `branch_mid` and `branch_last` from LC_MESSAGES, LC_ALL, LANG.
void tessel_choose_glyphs();
