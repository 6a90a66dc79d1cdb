#include "browser/workspace_symbols.h"
#include "core/main_thread.h"

#include <cstdint>
#include <vector>

namespace {

// R lists an environment's names as the print names of their symbols, and
// symbols are never collected: a print name therefore stays at its address
// for the whole session and stands for its symbol. The table maps those
// addresses to the symbols, open addressing over a power-of-two size, kept
// at most three quarters full. Like R's symbol table it never shrinks; its
// 21 to 43 bytes per name are a fraction of what R keeps for each symbol.
class SymbolsByPrintName {
public:
    SEXP find(SEXP name) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = home(name);; i = (i + 1) & mask()) {
            if (slots_[i].name == name) return slots_[i].symbol;
            if (slots_[i].name == nullptr) return nullptr;
        }
    }

    void prefetch(SEXP name) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[home(name)]);
    }

    void add(SEXP name, SEXP symbol) {
        if (4 * (used_ + 1) > 3 * slots_.size()) grow();
        std::size_t i = home(name);
        while (slots_[i].name != nullptr) i = (i + 1) & mask();
        slots_[i] = {name, symbol};
        ++used_;
    }

private:
    struct Slot {
        SEXP name;
        SEXP symbol;
    };

    std::size_t mask() const { return slots_.size() - 1; }

    // Fibonacci hashing: the top bits of the address times 2^64 / phi.
    std::size_t home(SEXP name) const {
        std::uint64_t key = reinterpret_cast<std::uintptr_t>(name);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size(), Slot{nullptr, nullptr});
        old.swap(slots_);
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size >>= 1) --shift_;
        used_ = 0;
        for (const Slot& slot : old)
            if (slot.name != nullptr) add(slot.name, slot.symbol);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    int shift_ = 64;
};

// One for the process, as R's own symbol table is: its names and symbols
// live as long as the process, whichever link met them.
SymbolsByPrintName known;

void prefetch_name(SEXP name) {
    __builtin_prefetch(name);
    known.prefetch(name);
}

}  // namespace

SEXP tessel_workspace_symbol(SEXP name) {
    TESSEL_MAIN_THREAD_ONLY();
    SEXP symbol = known.find(name);
    if (symbol != nullptr) return symbol;
    symbol = Rf_installTrChar(name);
    // A name that had to be translated is not its symbol's print name; it
    // is looked up again each time.
    if (PRINTNAME(symbol) == name) known.add(name, symbol);
    return symbol;
}

WorkspaceSymbols::WorkspaceSymbols(SEXP names)
    : names_(STRING_PTR_RO(names)), count_(XLENGTH(names)) {
    for (R_xlen_t i = 0; i < 2 * AHEAD && i < count_; ++i) prefetch_name(names_[i]);
    for (R_xlen_t i = 0; i < AHEAD; ++i) fetch_symbol(i);
}

void WorkspaceSymbols::fetch_symbol(R_xlen_t i) {
    if (i >= count_) return;
    SEXP symbol = tessel_workspace_symbol(names_[i]);
    __builtin_prefetch(symbol);
    symbols_[i % AHEAD] = symbol;
}

SEXP WorkspaceSymbols::next() {
    SEXP symbol = symbols_[at_ % AHEAD];
    fetch_symbol(at_ + AHEAD);
    if (at_ + 2 * AHEAD < count_) prefetch_name(names_[at_ + 2 * AHEAD]);
    ++at_;
    return symbol;
}
