// The package's version as DESCRIPTION gives it: configure writes it into
// tessel_version.h (the C++ suites write their own, tests/cpp/version.cmake).
#pragma once

#include "core/tessel_version.h"

constexpr const char* TESSEL_VERSION = TESSEL_PACKAGE_VERSION;
