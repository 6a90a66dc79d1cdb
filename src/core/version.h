// The package's version as DESCRIPTION gives it. The build passes it in:
// src/Makevars reads it from DESCRIPTION.
#pragma once

#ifndef TESSEL_PACKAGE_VERSION
#error "TESSEL_PACKAGE_VERSION is not defined (src/Makevars defines it from DESCRIPTION)"
#endif

constexpr const char* TESSEL_VERSION = TESSEL_PACKAGE_VERSION;
