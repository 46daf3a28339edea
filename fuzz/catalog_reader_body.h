/*
 * Turns arbitrary bytes into a catalog read and checks what comes back. Two leading bytes choose
 * the limits and the remaining text goes through the free-form reader into readCatalog, which
 * fills the two vectors. A normal return must leave both vectors matching the count, with finite
 * values and untouched fields still zero. A RunStopped is an accepted outcome too, judged only by
 * its message.
 */
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "fuzz_check.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"

namespace clusmin::fuzz {

// Input: byte 0 gives the atom count (1..50), byte 1 the catalog capacity (0..20, or the
// largest darudiv.ini allows for 255); the rest is a MINIMA.TXT. The arrays start empty,
// as in a restart.
inline void runCatalogReader(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    const int atomCount = data[0] % NN + 1;
    // Byte 20 gives 20, 21 wraps to 0 and 254 gives 2; a capacity of 0 is thus tried as well.
    const int capacity = data[1] == 255 ? std::numeric_limits<int>::max() : data[1] % 21;
    std::istringstream text{std::string(textAfter(data, size, 2))};
    FreeFormReader reader = freeFormOnStream(text, "MINIMA.TXT");
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> findCounts;
    try {
        const int count = readCatalog(reader, atomCount, capacity, records, findCounts);
        require(count >= 0 && count <= capacity, "the count stays within the capacity");
        // At the largest capacity these upper bounds exclude almost nothing, so the equalities
        // below carry the test.
        require(records.size() <= static_cast<std::size_t>(capacity), "no more records than the capacity");
        require(findCounts.size() <= static_cast<std::size_t>(capacity), "no more find counts than the capacity");
        // Memory follows the entries in the file, not the count it announces.
        require(records.size() == static_cast<std::size_t>(count), "one record per entry read");
        require(findCounts.size() == static_cast<std::size_t>(count), "one find count per entry read");
        for (int k = 0; k < count; ++k) {
            const MINIMUM_TYPE& r = records[std::size_t(k)];
            require(std::isfinite(r.E0) && std::isfinite(r.Jxx) && std::isfinite(r.Jyy) && std::isfinite(r.Jzz),
                    "energies and moments are finite");
            // Runs over all NN slots, not just atomCount, so unused slots must hold finite values
            // too.
            for (int i = 0; i < NN; ++i) {
                require(std::isfinite(r.X[std::size_t(i)]) && std::isfinite(r.Y[std::size_t(i)]) &&
                            std::isfinite(r.Z[std::size_t(i)]),
                        "coordinates are finite");
                require(r.Q[std::size_t(i)] == 0.0, "charges are not read");
            }
            for (double h : r.HESS) require(h == 0.0, "Hessian eigenvalues are not read");
            // Empty when atomCount equals NN.
            for (int i = atomCount; i < NN; ++i)
                require(r.X[std::size_t(i)] == 0.0 && r.Y[std::size_t(i)] == 0.0 && r.Z[std::size_t(i)] == 0.0,
                        "atoms beyond N are not read");
        }
    } catch (const RunStopped& stop) {
        // Searching backwards from position 0 can match only at the start, making this a prefix
        // test. Other exception types pass through uncaught.
        require(std::string(stop.what()).rfind("MINIMA.TXT", 0) == 0, "a stop names the file");
    }
}

}  // namespace clusmin::fuzz
