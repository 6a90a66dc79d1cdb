#include "browser/open_nodes.h"

#include <cstring>

#include "core/main_thread.h"

namespace {

bool default_for_kind(const char* kind, const NodeDefaults& defaults) {
    if (std::strcmp(kind, "data.frame") == 0) return defaults.data_frames;
    if (std::strcmp(kind, "list") == 0) return defaults.lists;
    return false;
}

}  // namespace

bool tessel_is_package_key(const std::string& key) {
    return key.compare(0, 8, "package:") == 0;
}

OpenNodes::OpenNodes() { is_open("package:base", "library", NodeDefaults{}); }

bool OpenNodes::is_open(const std::string& key, const char* kind,
                        const NodeDefaults& defaults) {
    TESSEL_MAIN_THREAD_ONLY();
    auto found = index_.find(key);
    if (found != index_.end()) return nodes_[found->second].open;
    bool open = default_for_kind(kind, defaults);
    index_.emplace(key, nodes_.size());
    nodes_.push_back({key, open});
    return open;
}

void OpenNodes::toggle(const std::string& key) {
    TESSEL_MAIN_THREAD_ONLY();
    auto found = index_.find(key);
    if (found != index_.end()) nodes_[found->second].open = !nodes_[found->second].open;
}

void OpenNodes::open_all() {
    TESSEL_MAIN_THREAD_ONLY();
    for (Node& node : nodes_)
        if (!tessel_is_package_key(node.key)) node.open = true;
}

void OpenNodes::close_all() {
    TESSEL_MAIN_THREAD_ONLY();
    for (Node& node : nodes_) node.open = false;
}
