/*
 * Keeps the registry of open and closed tree nodes: a linked list in link_state.open_nodes, in
 * order of creation, and a hash index over the same nodes for lookup by key. Create must come
 * first, since without the index lookups find nothing and new keys are not recorded. Asking about
 * an unknown key records it with its kind's default, so a later change of the defaults does not
 * affect it.
 */
#include "browser/open_nodes.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/link_state.h"
#include "core/main_thread.h"

namespace {

// The node_index's keys view the entries' own key texts.
std::unordered_map<std::string_view, OpenNode*>* node_index = nullptr;
// The list's tail, so that appending needs no walk; null while the list is empty.
OpenNode* last_node = nullptr;

OpenNode* find_node(const char* key) {
    if (node_index == nullptr) return nullptr;
    auto found = node_index->find(std::string_view(key));
    return found == node_index->end() ? nullptr : found->second;
}

// Appends a node. Memory running out throws std::bad_alloc, with the
// registry as it was.
void append_node(const char* key, int open) {
    OpenNode* node = static_cast<OpenNode*>(std::malloc(sizeof(OpenNode)));
    char* copy = strdup(key);
    if (node == nullptr || copy == nullptr) {
        std::free(node);
        std::free(copy);
        throw std::bad_alloc();
    }
    *node = {copy, open, nullptr};
    try {
        // Indexed before it is linked: this step can throw, the linking below cannot. The key must
        // be new, because emplace would keep the old entry while the list gained a second node.
        node_index->emplace(std::string_view(copy), node);
    } catch (const std::bad_alloc&) {
        std::free(copy);
        std::free(node);
        throw;
    }
    if (last_node == nullptr)
        link_state.open_nodes = node;
    else
        last_node->next = node;
    last_node = node;
}

int default_for_kind(const char* kind) {
    if (std::strcmp(kind, "data.frame") == 0) return link_state.open_data_frames;
    if (std::strcmp(kind, "list") == 0) return link_state.open_lists;
    // Other kinds, such as "library" and "s4", start closed.
    return 0;
}

bool is_package_key(const char* key) {
    return std::strncmp(key, "package:", 8) == 0;
}

}  // namespace

void tessel_nodes_create() {
    TESSEL_MAIN_THREAD_ONLY();
    // Releasing first lets create run again without leaking the previous registry.
    tessel_nodes_release();
    node_index = new std::unordered_map<std::string_view, OpenNode*>;
    append_node("package:base", 0);
}

void tessel_nodes_release() {
    TESSEL_MAIN_THREAD_ONLY();
    while (link_state.open_nodes != nullptr) {
        OpenNode* node = link_state.open_nodes;
        link_state.open_nodes = node->next;
        // The list owns the nodes and their key texts; the index only views them and is not
        // searched again before it is deleted.
        std::free(node->key);
        std::free(node);
    }
    delete node_index;
    node_index = nullptr;
    last_node = nullptr;
}

int tessel_node_is_open(const char* key, const char* kind) {
    TESSEL_MAIN_THREAD_ONLY();
    if (OpenNode* node = find_node(key)) return node->open;
    int open = default_for_kind(kind);
    if (node_index != nullptr) append_node(key, open);
    return open;
}

void tessel_node_toggle(const char* key) {
    TESSEL_MAIN_THREAD_ONLY();
    // A key that was never recorded is ignored.
    if (OpenNode* node = find_node(key)) node->open = node->open == 0 ? 1 : 0;
}

// Packages keep their state here, whereas closing all closes them too.
void tessel_nodes_open_all() {
    TESSEL_MAIN_THREAD_ONLY();
    for (OpenNode* node = link_state.open_nodes; node != nullptr; node = node->next)
        if (!is_package_key(node->key)) node->open = 1;
}

void tessel_nodes_close_all() {
    TESSEL_MAIN_THREAD_ONLY();
    for (OpenNode* node = link_state.open_nodes; node != nullptr; node = node->next)
        node->open = 0;
}
