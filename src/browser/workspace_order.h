// The global environment's names in the order of R's sorted listing
// (ls(sorted = TRUE), which sorts by R's collation), kept from one tree
// rewrite to the next: sorting every name anew at each command cost a
// pasted command more than the rest of its rewrite. Main thread only.
//
// A workspace that differs from the last listing by a few names is brought
// into order by dropping the names gone and placing each new one by binary
// search with R's own `<` on two strings, which compares them with the same
// collation as R's sort. R lists and sorts the names itself the first time,
// when the collation locale changed, when many names are new, and when two
// distinct names compare equal: R's sort leaves such names in an order of
// its own. A collation changed by icuSetCollate() alone shows at the next
// such listing.
#pragma once

// SEXP as R's headers declare it: this header is also read where they are
// not (the listener's fuzz harness reads the browser's state).
struct SEXPREC;
typedef struct SEXPREC* SEXP;

#include <cstdint>
#include <string>
#include <vector>

// Names by address, each with the listing that last met it: open addressing
// over a power-of-two size, kept at most half full (a std::unordered_map's
// nodes, spread over memory, made this pass the slowest part of a listing).
class MetNames {
public:
    // Marks `name` as met by `listing`; true when it was not held before.
    bool meet(SEXP name, std::uint64_t listing);
    // The listing that last met `name`, which is held.
    std::uint64_t last_met(SEXP name) const { return slots_[slot_of(name)].listing; }
    // Holds `names`, as met by `listing`, and nothing else.
    void reset(const std::vector<SEXP>& names, std::uint64_t listing);

private:
    struct Slot {
        SEXP name;
        std::uint64_t listing;
    };
    // The slot that holds `name`, or the empty one where it would go.
    std::size_t slot_of(SEXP name) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    int shift_ = 64;
};

class WorkspaceOrder {
public:
    // The names of the global environment (hidden ones too when `hidden`,
    // the same all along) as R's sorted listing gives them. `listed`, when
    // not null, is a listing of them just made (in any order), which spares
    // listing them again. The caller protects the result.
    SEXP sorted(bool hidden, SEXP listed = nullptr);

private:
    // Brings names_ to the names `listed` (in any order); false when R
    // must sort them itself.
    bool update(SEXP listed);
    // update()'s work, comparing by `call` (a comparison of two strings).
    bool place_new(SEXP listed, SEXP call);
    // Drops from names_ the names that this listing did not meet.
    void drop_unmet();
    // R's sorted listing, kept when no two of its names compare equal.
    SEXP relist(bool hidden);

    // Sorted; each a symbol's print name, which lives all session long.
    std::vector<SEXP> names_;
    // The names of names_ (and those being placed), by the last listing
    // that met each.
    MetNames met_;
    std::uint64_t listing_ = 0;
    bool kept_ = false;
    std::string collation_;
};
