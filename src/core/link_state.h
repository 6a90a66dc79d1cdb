// The library's one process-wide record: options, what the environment says
// about the Vim instance, exchange paths, tree glyphs, counters, flags, the
// lifecycle phase, the package tables and the head of the open-state registry.
//
// Everything that touches R runs on R's main thread, so most fields are plain.
// The few that the listener thread reads or writes are atomics, and the
// Object Browser's server name is copied under its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/link_phase.h"
#include "platform/export.h"
#include "platform/socket_api.h"

constexpr int TESSEL_PATH_SIZE = 512;      // paths keep at most 510 characters
constexpr int TESSEL_PATH_LIMIT = 510;
constexpr int TESSEL_SERVER_SIZE = 128;    // server names keep at most 127
constexpr int TESSEL_TMPDIR_LIMIT = 500;
constexpr int TESSEL_PACKAGE_SLOTS = 64;
constexpr int TESSEL_PACKAGE_SLOT_SIZE = 64;

struct OpenNode;

struct LinkState {
    int verbosity = 0;
    int open_data_frames = 1;
    int open_lists = 0;
    int list_hidden = 0;
    int always_rewrite = 0;
    std::atomic<int> browser_open{0};
    char browser_server[TESSEL_SERVER_SIZE] = {};  // guarded by browser_server_lock
    char editor_server[TESSEL_SERVER_SIZE] = {};
    char tmpdir[TESSEL_PATH_SIZE] = {};
    char library_tree_path[TESSEL_PATH_SIZE] = {};
    char workspace_tree_path[TESSEL_PATH_SIZE] = {};
    std::atomic<int> busy{0};
    int libs_written = 0;
    int workspace_written = 0;
    int search_count = 0;
    int object_count = 0;
    int tcltk_conflict = 0;
    int utf8 = 0;
    char branch_mid[16] = {};
    char branch_last[16] = {};
    char* loaded_packages[TESSEL_PACKAGE_SLOTS] = {};
    char* completed_packages[TESSEL_PACKAGE_SLOTS] = {};
    OpenNode* open_nodes = nullptr;
    std::atomic<int> skip_next_notify{0};
    std::atomic<LinkPhase> phase{LinkPhase::not_started};
    std::uintptr_t listener_thread = 0;

    std::mutex browser_server_lock;
};

extern LinkState link_state;

// The listener's socket, exported under its own name.
extern "C" TESSEL_EXPORT tessel_socket sfd;

// Copies the Object Browser's server name out under its lock.
void tessel_copy_browser_server(char (&out)[TESSEL_SERVER_SIZE]);
void tessel_set_browser_server(const char* name);

// Bounded copy: at most `limit` characters of `text`, always terminated.
void tessel_copy_text(char* out, std::size_t size, const char* text,
                      std::size_t limit);
// snprintf into a path buffer, cut to 510 characters.
void tessel_format_path(char (&out)[TESSEL_PATH_SIZE], const char* format,
                        const char* a, const char* b);
