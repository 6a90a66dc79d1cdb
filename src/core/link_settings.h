// What Start reads once (the options R passes, the environment, the exchange
// paths formed from them, the tree glyphs of the locale) and nothing changes
// until the next Start. Start hands each subsystem its part when it makes it.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>

// The Object Browser's tree glyphs: "├─ " and "└─ " in a UTF-8 locale,
// "|- " and "`- " otherwise.
struct TreeGlyphs {
    bool utf8 = false;
    std::string mid;
    std::string last;
};

// The options and the environment as the link reads them at attach
// (lifecycle/link_config.h), each in one place.
struct LinkConfig {
    // Start's five arguments: the verbosity (tessel.verbose) and whether
    // data frames and lists show open (tessel.opendf, tessel.openlist), the
    // workspace tree lists hidden names (tessel.allnames) and is rewritten
    // after every command (tessel.alwaysls).
    int verbosity = 0;
    bool open_data_frames = true;
    bool open_lists = false;
    bool list_hidden = false;
    bool always_rewrite = false;
    // The other options (R/attach.R checks them): how long a job may wait to
    // be started (tessel.jobwait) and a notification for the server's answer
    // (tessel.vimwait), in milliseconds; whether the listener checks the
    // sender (tessel.checksender) and serves keyed datagrams alone
    // (tessel.requirekey); the protocol of the user's socket Vim, "json",
    // "binary" or empty to tell it by the probe (tessel.vimprotocol).
    int job_wait_ms = 3000;
    int vim_wait_ms = 5000;
    bool check_sender = true;
    bool require_key = false;
    std::string vim_protocol;
    // R's session folder (tempdir()): the socket client's own socket goes
    // there.
    std::string session_dir;
    // The environment: the exchange directory (MARVOLT_TMPDIR, empty when
    // unset or empty), the Vim instance's id (VIMINSTANCEID), the editor's
    // server (VIMEDITOR_SVRNM, empty when unset) and the Neovim whose
    // terminal or job started R ($NVIM, its v:servername).
    std::string tmpdir;
    std::string instance_id;
    bool editor_variable_set = false;
    std::string editor_variable;
    std::string neovim_variable;
};

// The configuration and what Start forms from it.
struct LinkSettings : LinkConfig {
    explicit LinkSettings(LinkConfig config = {}) : LinkConfig(std::move(config)) {}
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
