// The .Call routines that only the test builds hold (src/Makevars adds this
// file to them): each adds itself to the routine table as the library loads.
#include <Rinternals.h>

#include "core/r_boundary.h"
#include "lifecycle/link.h"
#include "lifecycle/registration.h"

// Sets the number of objects up to which the workspace's refresh compares
// what they are, so that the benchmarks can time the refresh with and
// without the comparison on one workspace; returns the number it replaced
// (NA without an Object Browser's state).
extern "C" SEXP tessel_test_compare_limit(SEXP limit) {
    std::shared_ptr<Link> link = tessel_serving_link();
    if (link == nullptr) return Rf_ScalarInteger(NA_INTEGER);
    int replaced = link->browser.compare_limit;
    link->browser.compare_limit = Rf_asInteger(limit);
    return Rf_ScalarInteger(replaced);
}

[[maybe_unused]] static const bool compare_limit_added = tessel_add_call_routine(
    {"tessel_test_compare_limit", routine(&BoundaryEntry<tessel_test_compare_limit>::run), 1});
