// What Start reads once (the options R passes, the environment, the exchange
// paths formed from them, the tree glyphs of the locale) and nothing changes
// until the next Start.
#pragma once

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
    std::string library_names_path;
    std::string eval_reply_path;
    TreeGlyphs glyphs;
};
