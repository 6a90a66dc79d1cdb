// The open-state registry: for every expandable node that a tree writer has
// met, whether it is open. Entries keep their insertion order; an index
// beside them finds a key in constant expected time. Main thread only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

// Whether a node met for the first time starts open, by its kind.
struct NodeDefaults {
    bool data_frames = true;
    bool lists = false;
};

class OpenNodes {
public:
    // The registry starts with the base package's node, closed.
    OpenNodes();

    // The node's flag; a key met for the first time is appended with the
    // default of its kind ("data.frame", "list", anything else closed).
    bool is_open(const std::string& key, const char* kind, const NodeDefaults& defaults);
    // Flips the node of that key; a key met by no writer changes nothing.
    void toggle(const std::string& key);
    // Opens every node whose key does not begin with "package:".
    void open_all();
    void close_all();

private:
    struct Node {
        std::string key;
        bool open;
    };
    std::vector<Node> nodes_;
    std::unordered_map<std::string, std::size_t> index_;
};

bool tessel_is_package_key(const std::string& key);
