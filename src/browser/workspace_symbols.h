// The symbols of names listed for the global environment, found without a
// walk of R's global symbol table when a name was met before. Main thread
// only.
#pragma once

#include <Rinternals.h>

SEXP tessel_workspace_symbol(SEXP name);

// The symbols of a whole names vector, first to last. A large workspace is
// spread over more memory than the caches hold, so the walk waits for memory
// more than it computes: each name's print name and table slot are fetched
// two steps ahead of its lookup and its symbol one step ahead.
class WorkspaceSymbols {
public:
    explicit WorkspaceSymbols(SEXP names);
    // The symbol of the next name; called once for each name.
    SEXP next();

private:
    static constexpr R_xlen_t AHEAD = 8;
    void fetch_symbol(R_xlen_t i);

    const SEXP* names_;
    R_xlen_t count_;
    R_xlen_t at_ = 0;
    SEXP symbols_[AHEAD] = {};
};
