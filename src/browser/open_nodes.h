// The open-state registry: for every expandable node that a tree writer has
// met, whether it is open. Entries keep their insertion order; an index
// beside the list finds a key in constant expected time. Main thread only.
#pragma once

struct OpenNode {
    char* key;
    int open;
    OpenNode* next;
};

void tessel_nodes_create();
void tessel_nodes_release();

// The node's flag; a key met for the first time is appended with the
// default of its kind ("data.frame", "list", anything else closed).
int tessel_node_is_open(const char* key, const char* kind);
void tessel_node_toggle(const char* key);
// Opens every node whose key does not begin with "package:".
void tessel_nodes_open_all();
void tessel_nodes_close_all();
