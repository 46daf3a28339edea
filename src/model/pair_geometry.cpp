/*
 * Turns coordinates into pair distances and axis angles; moving an atom calls for updateDistances
 * before pairDirection, which mixes fresh coordinate differences with the stored R.
 */
#include "model/pair_geometry.h"

#include <cassert>
#include <cmath>

namespace clusmin {

double pairDistance(const ClusterState& c, int i, int j) {
    const double dx = c.x[i - 1] - c.x[j - 1];
    const double dy = c.y[i - 1] - c.y[j - 1];
    const double dz = c.z[i - 1] - c.z[j - 1];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void updateDistances(ClusterState& c) {
    const int N = atomCount(c);
    RealMatrix& R = c.distanceTable;
    for (int i = 1; i <= N - 1; ++i) {
        R(i, i) = 0.0;
        for (int j = i + 1; j <= N; ++j) {
            R(i, j) = pairDistance(c, i, j);
            // Copied, not recomputed, so both triangles hold identical bits.
            R(j, i) = R(i, j);
        }
    }
    // The loop stops at row N - 1, so the last diagonal element is set here; N = 0 has none.
    if (N >= 1) R(N, N) = 0.0;
}

PairDirection pairDirection(const ClusterState& c, int i, int j) {
    assert(i < j);
    const double dx = c.x[j - 1] - c.x[i - 1];
    const double dy = c.y[j - 1] - c.y[i - 1];
    const double dz = c.z[j - 1] - c.z[i - 1];
    const double R = c.distanceTable(i, j);
    PairDirection p{};
    p.sinTheta = std::sqrt(dx * dx + dy * dy) / R;
    p.cosTheta = dz / R;
    if (p.sinTheta == 0.0) {
        // Axis along z: the azimuth is arbitrary, and the block formulas need any valid one.
        p.sinPhi = 0.0;
        p.cosPhi = 1.0;
    } else {
        // R sinTheta is the axis's length in the x-y plane: for (3, 0, 4), R = 5, sinTheta = 0.6
        // and cosPhi = 3 / 3 = 1.
        p.sinPhi = dy / (R * p.sinTheta);
        p.cosPhi = dx / (R * p.sinTheta);
    }
    return p;
}

}  // namespace clusmin
