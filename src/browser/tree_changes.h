// Which tree files a writer rewrote: what the Object Browser is told.
#pragma once

struct TreeChanges {
    bool workspace = false;
    bool library = false;

    TreeChanges& operator|=(const TreeChanges& other) {
        workspace = workspace || other.workspace;
        library = library || other.library;
        return *this;
    }
    bool any() const { return workspace || library; }
};
