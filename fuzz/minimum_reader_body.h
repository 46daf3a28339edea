#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "fuzz_check.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"

namespace clusmin::fuzz {

// Input: byte 0 gives the title switch (bit 0) and the atom count (1..50 from the other
// bits); the rest is a MIN_XXX.TXT. The record starts filled with NaN, which no read value
// can be, so that the fields the reader must leave alone can be told apart.
inline void runMinimumReader(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return;
    const bool withTitle = (data[0] & 1) != 0;
    const int atomCount = (data[0] >> 1) % NN + 1;
    std::istringstream text{std::string(textAfter(data, size, 1))};
    FreeFormReader reader = freeFormOnStream(text, "MIN_001.TXT");
    constexpr double marker = std::numeric_limits<double>::quiet_NaN();
    MINIMUM_TYPE record;
    record.E0 = record.Jxx = record.Jyy = record.Jzz = marker;
    record.X.fill(marker);
    record.Y.fill(marker);
    record.Z.fill(marker);
    record.Q.fill(marker);
    record.HESS.fill(marker);
    try {
        readMinimumBody(reader, record, withTitle, atomCount);
        require(std::isfinite(record.E0), "the energy is read");
        require(std::isfinite(record.Jxx) && std::isfinite(record.Jyy) && std::isfinite(record.Jzz),
                "the moments are read");
        // Atoms 1..m are read and the rest keep their values, for some m.
        int read = 0;
        while (read < atomCount && !std::isnan(record.X[std::size_t(read)])) ++read;
        for (int i = 0; i < NN; ++i) {
            const std::size_t s = std::size_t(i);
            if (i < read) {
                require(std::isfinite(record.X[s]) && std::isfinite(record.Y[s]) && std::isfinite(record.Z[s]),
                        "read coordinates are finite");
            } else {
                require(std::isnan(record.X[s]) && std::isnan(record.Y[s]) && std::isnan(record.Z[s]),
                        "coordinates after the first unread atom keep their values");
            }
        }
        for (double q : record.Q) require(std::isnan(q), "charges are not read");
        for (double h : record.HESS) require(std::isnan(h), "Hessian eigenvalues are not read");
    } catch (const RunStopped& stop) {
        require(std::string(stop.what()).rfind("MIN_001.TXT", 0) == 0, "a stop names the file");
    }
}

}  // namespace clusmin::fuzz
