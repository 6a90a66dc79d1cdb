// What Start reads once (the options R passes, the environment, the exchange
// paths formed from them, the tree glyphs of the locale) and nothing changes
// until the next Start.
#pragma once

#include <cstdlib>
#include <string>

// The Object Browser's tree glyphs: "├─ " and "└─ " in a UTF-8 locale,
// "|- " and "`- " otherwise.
struct TreeGlyphs {
    bool utf8 = false;
    std::string mid;
    std::string last;
};

struct LinkSettings {
    int verbosity = 0;
    int open_data_frames = 1;
    int open_lists = 0;
    int list_hidden = 0;
    int always_rewrite = 0;
    std::string tmpdir;
    std::string instance_id;
    std::string editor_server;
    std::string library_tree_path;
    std::string workspace_tree_path;
    std::string eval_reply_path;
    TreeGlyphs glyphs;
};

// The Vim instance's id as the environment holds it now (empty when unset):
// part of the file names, and of the library names file's path, which each
// full pass over the search path forms anew.
inline std::string tessel_instance_id() {
    const char* id = std::getenv("VIMINSTANCEID");
    return id != nullptr ? id : "";
}
