#pragma once

#include "model/cluster_state.h"

namespace clusmin {

// Orientation of the axis from atom i to atom j: polar angle theta from +z,
// azimuth phi in the x-y plane from +x.
struct PairDirection {
    double sinTheta, cosTheta, sinPhi, cosPhi;
};

// Distance of atoms i and j (1-based) straight from the coordinates, bohr.
double pairDistance(const ClusterState& c, int i, int j);

// Refreshes c.distanceTable from the coordinates: symmetric, zero diagonal.
void updateDistances(ClusterState& c);

// Orientation of the pair i < j (1-based); R is taken from c.distanceTable, which
// must be current. An axis parallel to z gets sinPhi = 0, cosPhi = 1.
PairDirection pairDirection(const ClusterState& c, int i, int j);

}  // namespace clusmin
