#include "listener/browser_commands.h"

#include <cstdlib>
#include <cstring>

#include "browser/library_tree.h"
#include "browser/open_nodes.h"
#include "browser/search_path.h"
#include "browser/workspace_tree.h"
#include "core/link_state.h"
#include "core/main_thread.h"
#include "notify/notify_gate.h"

void tessel_browser_refresh_workspace() {
    TESSEL_MAIN_THREAD_ONLY();
    if (tessel_package_tables_ready()) tessel_refresh_workspace();
}

void tessel_browser_refresh_library() {
    TESSEL_MAIN_THREAD_ONLY();
    if (tessel_package_tables_ready()) tessel_write_library_tree();
}

void tessel_browser_toggle_node(const char* key) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!tessel_package_tables_ready()) return;
    tessel_node_toggle(key);
    if (std::strncmp(key, "package:", 8) == 0) {
        link_state.search_count = 0;
        link_state.skip_next_notify = 1;
        tessel_write_library_tree();
    } else {
        link_state.object_count = 0;
        tessel_refresh_workspace();
    }
}

void tessel_browser_toggle_all(const char* argument) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!tessel_package_tables_ready()) return;
    link_state.skip_next_notify = 1;
    int number = std::atoi(argument);
    link_state.object_count = 0;
    if (number == 1 || number == 3) {
        tessel_nodes_open_all();
    } else {
        tessel_nodes_close_all();
        link_state.search_count = 0;
        tessel_write_library_tree();
    }
    tessel_refresh_workspace();
    if (number > 1) {
        char server[TESSEL_SERVER_SIZE];
        tessel_copy_browser_server(server);
        tessel_vimclient("UpdateOB('both')", server);
    }
}
