// The version that tessel shows the editor, in the reply to the version
// query (code 2) and in tessel_running: DESCRIPTION's field
// Config/tessel/editorversion, which the editor's plug-in reads and which
// stays 0.9-93 while the package's own Version moves on from release to
// release. configure writes it into tessel_version.h (the C++ suites write
// their own, tests/cpp/version.cmake).
#pragma once

#include "core/tessel_version.h"

constexpr const char* TESSEL_VERSION = TESSEL_EDITOR_VERSION;
