#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace clusmin {

// Atom i at lattice points `spacing` bohr apart in 3 x 3 layers, moved by 0.4 sin(1.7 k + 0.3)
// in its packed component k; written out so that a Python script can rebuild it exactly.
inline std::vector<double> latticeGeometry(int atomCount, double spacing) {
    std::vector<double> v(std::size_t(3 * atomCount));
    for (int i = 0; i < atomCount; ++i) {
        const int cell[3] = {i % 3, (i / 3) % 3, i / 9};
        for (int c = 0; c < 3; ++c) {
            const int k = c * atomCount + i;
            v[std::size_t(k)] = spacing * cell[c] + 0.4 * std::sin(1.7 * k + 0.3);
        }
    }
    return v;
}

}  // namespace clusmin
