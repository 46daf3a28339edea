/*
 * Measures a chain of stored configurations by its running length and prints it as xyz frames
 * sampled along that length. pathLengths has to run before writePathFrames, which reads the
 * cumulative distances it leaves in L. Both count points from 1 and keep point i at index i - 1.
 */
#include "path/path.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "catalog/result_files.h"

namespace clusmin {

PathList makePathList(int capacity) {
    // Storage grows with the points added, so a huge capacity in path.ini costs nothing.
    PathList list;
    list.capacity = std::max(capacity, 0);
    list.count = 0;
    return list;
}

void pathLengths(std::span<const MINIMUM_TYPE> points, int n, int atomCount, std::span<double> L) {
    assert(n <= static_cast<int>(points.size()) && n <= static_cast<int>(L.size()));
    assert(atomCount <= NN);
    for (int i = 1; i <= n; ++i) {
        if (i == 1) {
            L[0] = 0.0;
            continue;
        }
        const MINIMUM_TYPE& a = points[i - 1];
        const MINIMUM_TYPE& b = points[i - 2];
        double sum = 0.0;
        for (int atom = 1; atom <= atomCount; ++atom) {
            const double dx = a.X[atom - 1] - b.X[atom - 1];
            const double dy = a.Y[atom - 1] - b.Y[atom - 1];
            const double dz = a.Z[atom - 1] - b.Z[atom - 1];
            sum = sum + (dx * dx + dy * dy + dz * dz);
        }
        // The root is taken once over the sum for all atoms: two atoms that each move by 1 add
        // sqrt(2), not 2.
        L[i - 1] = L[i - 2] + std::sqrt(sum);
    }
}

void writePathFrames(std::ostream& out, int n, std::span<const MINIMUM_TYPE> points, int m,
                     std::span<const double> L, std::string_view symbol, int atomCount) {
    // This also keeps L[m - 1] below from being read at index -1.
    if (n < 1 || m < 1) return;
    assert(m <= static_cast<int>(points.size()) && m <= static_cast<int>(L.size()));
    // The step is a whole number of bohr, as the integer conversion of the quotient gives it.
    const double h = n > 1 ? std::trunc(L[m - 1] / (n - 1)) : 0.0;
    int j = 0;
    // With a length of 10 and 4 frames, h is trunc(10 / 3) = 3, so t runs through 0, 3, 6 and 9
    // and stops short of the end.
    double t = 0.0;
    for (int frame = 1; frame <= n; ++frame) {
        while (j < m) {
            ++j;
            if (L[j - 1] > t) break;
        }
        int shown = j;
        // At equal distance from both neighbours the later point, j, is shown.
        if (j > 1 && std::abs(t - L[j - 2]) < std::abs(L[j - 1] - t)) shown = j - 1;
        const MINIMUM_TYPE& point = points[shown - 1];
        writeXyzFrame(out, symbol, atomCount, t, point.E0, point);
        t = t + h;
    }
}

}  // namespace clusmin
