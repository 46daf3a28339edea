#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "catalog/transitions.h"

namespace clusmin {

inline constexpr int NN = 50;   // atoms a record can hold

// One stationary point. Atom arrays hold atom i at index i - 1.
struct MINIMUM_TYPE {
    double E0 = 0.0;                        // hartree
    double Jxx = 0.0, Jyy = 0.0, Jzz = 0.0; // bohr^2, principal moments with unit masses
    std::array<double, NN> X{}, Y{}, Z{};   // bohr
    std::array<double, NN> Q{};             // hole population, fraction of e
    std::array<double, 3 * NN> HESS{};      // hartree/bohr^2, decreasing magnitude
};

// The distinct minima of a run, each with its find count.
struct MinimumCatalog {
    std::vector<MINIMUM_TYPE> records;   // entries 1..count at [0..count-1]
    std::vector<int> findCounts;         // same length as records
    std::vector<Spectrum> spectra;       // same length as records when spectra are asked for, else empty
    // A hash of what MIN_k.TXT was last written with in this run, so that an unchanged entry
    // is not rewritten; empty until the first write.
    std::vector<std::size_t> writtenMinimumFiles;
    int count = 0;
    int capacity = 0;                    // entries never exceed it
};

MinimumCatalog makeCatalog(int capacity);

// The record's first atomCount atoms as the packed coordinate vector: x of atoms 1..N, then y, then z.
std::vector<double> packedCoordinates(const MINIMUM_TYPE& record, int atomCount);

}  // namespace clusmin
