#include "browser/workspace_order.h"

#include <algorithm>
#include <clocale>

#include "core/main_thread.h"
#include "core/r_call.h"

namespace {

// Above this many new names R's own sort is about as quick as placing them
// one by one (some ten calls of `<` each).
constexpr std::size_t MOST_PLACED = 16;

std::string collation_locale() {
    const char* locale = std::setlocale(LC_COLLATE, nullptr);
    return locale != nullptr ? locale : "";
}

// R's `<` on the pairs of `first` and `second` (character vectors of one
// length, without attributes, so nothing dispatches). The caller protects
// the result.
SEXP r_less(SEXP first, SEXP second) {
    SEXP call = PROTECT(Rf_lang3(tessel_base_function("<"), first, second));
    SEXP result = Rf_eval(call, R_BaseEnv);
    UNPROTECT(1);
    return result;
}

// The call that compares two strings both ways, c(a, b) < c(b, a), made
// once for all the comparisons of an update. The caller protects it.
// (CAR and CDR, not CADR and the like: the Windows import libraries list
// only the entry points tessel uses, tools/windows/*/R.def.)
SEXP comparison_call() {
    SEXP call = PROTECT(Rf_lang3(tessel_base_function("<"), Rf_allocVector(STRSXP, 2),
                                 R_NilValue));
    SETCAR(CDR(CDR(call)), Rf_allocVector(STRSXP, 2));
    UNPROTECT(1);
    return call;
}

// How R's collation orders the distinct strings `a` and `b` (by `call`, a
// comparison_call()): below 0 when `a` comes first, above 0 when `b` does,
// 0 when they compare equal (or R could not compare them).
int r_order(SEXP call, SEXP a, SEXP b) {
    SEXP first = CAR(CDR(call));
    SEXP second = CAR(CDR(CDR(call)));
    SET_STRING_ELT(first, 0, a);
    SET_STRING_ELT(first, 1, b);
    SET_STRING_ELT(second, 0, b);
    SET_STRING_ELT(second, 1, a);
    // Called while C++ objects live: R's jump becomes an exception.
    return tessel_r_safe([call] {
        const int* less = LOGICAL(Rf_eval(call, R_BaseEnv));
        return less[0] == TRUE ? -1 : less[1] == TRUE ? 1 : 0;
    });
}

// Whether each name of the sorted `names` comes strictly before the next.
bool strictly_ordered(SEXP names) {
    R_xlen_t count = XLENGTH(names);
    if (count < 2) return true;
    SEXP first = PROTECT(Rf_allocVector(STRSXP, count - 1));
    SEXP second = PROTECT(Rf_allocVector(STRSXP, count - 1));
    for (R_xlen_t i = 0; i + 1 < count; ++i) {
        SET_STRING_ELT(first, i, STRING_ELT(names, i));
        SET_STRING_ELT(second, i, STRING_ELT(names, i + 1));
    }
    SEXP less = PROTECT(r_less(first, second));
    const int* each = LOGICAL(less);
    bool strict = std::all_of(each, each + XLENGTH(less), [](int x) { return x == TRUE; });
    UNPROTECT(3);
    return strict;
}

}  // namespace

bool MetNames::meet(SEXP name, std::uint64_t listing) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& slot = slots_[slot_of(name)];
    bool fresh = slot.name == nullptr;
    if (fresh) ++used_;
    slot = {name, listing};
    return fresh;
}

void MetNames::reset(const std::vector<SEXP>& names, std::uint64_t listing) {
    std::fill(slots_.begin(), slots_.end(), Slot{nullptr, 0});
    used_ = 0;
    for (SEXP name : names) meet(name, listing);
}

std::size_t MetNames::slot_of(SEXP name) const {
    // Fibonacci hashing: the top bits of the address times 2^64 / phi.
    std::uint64_t key = reinterpret_cast<std::uintptr_t>(name);
    std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    while (slots_[i].name != nullptr && slots_[i].name != name) i = (i + 1) & mask;
    return i;
}

void MetNames::grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size(), Slot{nullptr, 0});
    old.swap(slots_);
    shift_ = 64;
    for (std::size_t size = slots_.size(); size > 1; size >>= 1) --shift_;
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.name != nullptr) meet(slot.name, slot.listing);
}

SEXP WorkspaceOrder::sorted(bool hidden, SEXP listed) {
    TESSEL_MAIN_THREAD_ONLY();
    if (!kept_ || collation_locale() != collation_) return relist(hidden);
    if (listed == nullptr) listed = R_lsInternal3(R_GlobalEnv, hidden ? TRUE : FALSE, FALSE);
    PROTECT(listed);
    bool updated = update(listed);
    UNPROTECT(1);
    if (!updated) return relist(hidden);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(names_.size())));
    for (std::size_t i = 0; i < names_.size(); ++i)
        SET_STRING_ELT(names, static_cast<R_xlen_t>(i), names_[i]);
    UNPROTECT(1);
    return names;
}

bool WorkspaceOrder::update(SEXP listed) {
    // Left false should R jump out of a comparison.
    kept_ = false;
    ++listing_;
    SEXP call = PROTECT(comparison_call());
    bool placed = place_new(listed, call);
    UNPROTECT(1);
    kept_ = placed;
    return placed;
}

bool WorkspaceOrder::place_new(SEXP listed, SEXP call) {
    std::vector<SEXP> added;
    R_xlen_t count = XLENGTH(listed);
    for (R_xlen_t i = 0; i < count; ++i) {
        if (met_.meet(STRING_ELT(listed, i), listing_)) added.push_back(STRING_ELT(listed, i));
        if (added.size() > MOST_PLACED) return false;
    }
    bool dropped = names_.size() + added.size() > static_cast<std::size_t>(count);
    if (dropped) drop_unmet();
    for (SEXP name : added) {
        std::size_t low = 0, high = names_.size();
        while (low < high) {
            std::size_t middle = low + (high - low) / 2;
            int order = r_order(call, name, names_[middle]);
            if (order == 0) return false;
            if (order < 0)
                high = middle;
            else
                low = middle + 1;
        }
        names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(low), name);
    }
    // The table lets go of the names dropped.
    if (dropped) met_.reset(names_, listing_);
    return true;
}

void WorkspaceOrder::drop_unmet() {
    std::vector<SEXP> met;
    met.reserve(names_.size());
    for (SEXP name : names_)
        if (met_.last_met(name) == listing_) met.push_back(name);
    names_.swap(met);
}

SEXP WorkspaceOrder::relist(bool hidden) {
    SEXP names = PROTECT(R_lsInternal3(R_GlobalEnv, hidden ? TRUE : FALSE, TRUE));
    kept_ = false;
    names_.clear();
    if (strictly_ordered(names)) {
        R_xlen_t count = XLENGTH(names);
        for (R_xlen_t i = 0; i < count; ++i) names_.push_back(STRING_ELT(names, i));
        met_.reset(names_, listing_);
        kept_ = true;
        collation_ = collation_locale();
    }
    UNPROTECT(1);
    return names;
}
