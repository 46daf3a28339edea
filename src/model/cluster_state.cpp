/*
 * Sizes a cluster's geometry and converts its coordinates to and from one flat vector. Single
 * components and centroids are addressed in that same packed order, so the block offsets 0, n and
 * 2n must agree across these functions.
 */
#include "model/cluster_state.h"

#include <cassert>
#include <cstddef>

namespace clusmin {

ClusterState makeClusterState(int n) {
    ClusterState cluster;
    cluster.x.assign(std::size_t(n), 0.0);
    cluster.y.assign(std::size_t(n), 0.0);
    cluster.z.assign(std::size_t(n), 0.0);
    cluster.distanceTable = makeRealMatrix(n);
    return cluster;
}

void packCoordinates(const ClusterState& cluster, std::span<double> v) {
    const std::size_t n = std::size_t(atomCount(cluster));
    assert(v.size() >= 3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = cluster.x[i];
        v[n + i] = cluster.y[i];
        v[2 * n + i] = cluster.z[i];
    }
}

// Only the coordinates change; distanceTable still holds whatever it held for the earlier
// geometry.
void unpackCoordinates(ClusterState& cluster, std::span<const double> v) {
    const std::size_t n = std::size_t(atomCount(cluster));
    assert(v.size() >= 3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        cluster.x[i] = v[i];
        cluster.y[i] = v[n + i];
        cluster.z[i] = v[2 * n + i];
    }
}

double coordinateComponent(const ClusterState& cluster, int k) {
    const int n = atomCount(cluster);
    assert(k >= 1 && k <= 3 * n);
    // With n = 3, k = 5 fails this test, passes k <= 6 and reads y[5 - 3 - 1] = y[1], the y of
    // atom 2.
    if (k <= n) return cluster.x[std::size_t(k - 1)];
    if (k <= 2 * n) return cluster.y[std::size_t(k - n - 1)];
    return cluster.z[std::size_t(k - 2 * n - 1)];
}

void setCoordinateComponent(ClusterState& cluster, int k, double value) {
    const int n = atomCount(cluster);
    assert(k >= 1 && k <= 3 * n);
    if (k <= n) {
        cluster.x[std::size_t(k - 1)] = value;
    } else if (k <= 2 * n) {
        cluster.y[std::size_t(k - n - 1)] = value;
    } else {
        cluster.z[std::size_t(k - 2 * n - 1)] = value;
    }
}

double meanOf(std::span<const double> values) {
    double sum = 0.0;
    for (const double x : values) sum = sum + x;
    // An empty span gives 0.0 / 0.0, a NaN, so callers need at least one value.
    return sum / double(values.size());
}

std::array<double, 3> packedCentroid(std::span<const double> v, int atomCount) {
    const auto n = std::size_t(atomCount);
    assert(v.size() >= 3 * n);
    return {meanOf(v.subspan(0, n)), meanOf(v.subspan(n, n)), meanOf(v.subspan(2 * n, n))};
}

}  // namespace clusmin
