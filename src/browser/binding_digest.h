// What the workspace's names are bound to, as one 64-bit digest of what the
// object count meets: each name, and each counted object's address
// and type and its attributes (each one's name and the address of its
// value). Only numbers are kept, no reference: the objects stay free to be
// changed in place and collected, so R copies nothing on their account.
// Main thread only.
#pragma once

#include <Rinternals.h>

#include <cstdint>

#include "core/r_compat.h"

class BindingDigest {
public:
    // A listed name: its symbol's print name, which lives as long as the
    // symbol, all session long, so the address stands for the name.
    void add_name(SEXP name) { add(address(name)); }

    // An object as it is bound or held in a list, and its TYPEOF.
    void add_object(SEXP object, int type) {
        add(address(object) | type_bits(type));
        // A CHARSXP's attribute field chains R's string cache.
        if (type == CHARSXP) return;
        auto attribute = [this](SEXP tag, SEXP value) {
            add(address(tag));
            add(address(value));
        };
        tessel_each_attribute(object, attribute);
    }

    // A value made anew at each reading (an active binding's): its address
    // and attributes say nothing, its type is what the tree shows.
    void add_fresh(int type) { add(type_bits(type)); }

    std::uint64_t value() const { return digest_; }

private:
    static std::uint64_t address(SEXP x) { return reinterpret_cast<std::uintptr_t>(x); }

    // Above any address a process has (user space ends below 2^57).
    static std::uint64_t type_bits(int type) {
        return static_cast<std::uint64_t>(type) << 58;
    }

    // Each step is a bijection of the digest for a given word and of the
    // word for a given digest: two runs that differ in one word always end
    // in different digests, and runs that differ in more end alike only by
    // a coincidence of 64 bits. The rotation brings the product's well-mixed
    // high half down to where the next product spreads it again.
    void add(std::uint64_t word) {
        std::uint64_t mixed = (digest_ ^ word) * 0x9E3779B97F4A7C15ull;
        digest_ = (mixed << 32) | (mixed >> 32);
    }

    std::uint64_t digest_ = 0;
};
