#pragma once

#include "model/cluster_state.h"
#include "config/model_settings.h"
#include "linalg/matrix.h"

namespace clusmin {

// Energy (hartree) of the hole on atom k (1-based) in the static external field.
// Only fieldCode 1, a uniform field along +x, acts; every other code gives 0.
double fieldShift(const ModelSwitches& m, const ClusterState& c, int k);

// Adds the spin-orbit elements of every atom (lambda in hartree) to the lower triangle of
// the 6N x 6N matrix H; the mirror elements come from the final conjugation of the build.
void addSpinOrbit(double lambda, int atomCount, ComplexMatrix& H);

}  // namespace clusmin
