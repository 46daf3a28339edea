#pragma once

#include <array>
#include <span>
#include <vector>

#include "linalg/matrix.h"

namespace clusmin {

// The one geometry an energy evaluation works on; sized once for N atoms.
struct ClusterState {
    std::vector<double> x, y, z;      // bohr, atom i at index i - 1
    RealMatrix distanceTable;         // bohr, 1-based (i, j)
};

inline int atomCount(const ClusterState& c) { return int(c.x.size()); }

// A ClusterState sized for n atoms, coordinates zero.
ClusterState makeClusterState(int atomCount);

// The packed coordinate vector: x of atoms 1..N, then y, then z.
void packCoordinates(const ClusterState& cluster, std::span<double> v);
void unpackCoordinates(ClusterState& cluster, std::span<const double> v);
// Component k (1..3N) of the packed order, read from or written into the cluster.
double coordinateComponent(const ClusterState& cluster, int k);
void setCoordinateComponent(ClusterState& cluster, int k, double value);

// The mean of the values, summed in order from the first, so every caller rounds alike.
double meanOf(std::span<const double> values);
// The centroid of the packed vector v of atomCount atoms, each component a meanOf.
std::array<double, 3> packedCentroid(std::span<const double> v, int atomCount);

}  // namespace clusmin
