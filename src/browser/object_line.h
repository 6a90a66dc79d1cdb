// One R object as Object Browser lines: its own line (prefix, type mark,
// "#", name, TAB, label) and, when it is an open list, data frame or S4
// object, the lines of its elements or slots beneath it. Main thread only.
#pragma once

#include <Rinternals.h>

#include <string>

#include "browser/open_nodes.h"
#include "core/link_settings.h"

// What a tree writer draws with: the registry, the defaults of nodes met
// for the first time, and the glyphs.
struct ObjectWriter {
    OpenNodes& nodes;
    NodeDefaults defaults;
    const TreeGlyphs& glyphs;
};

// Appends the object's lines to `out`. The caller keeps `value` protected.
void tessel_write_object(const ObjectWriter& writer, SEXP value, const std::string& name,
                         const std::string& parent_key, const std::string& prefix,
                         std::string& out);
