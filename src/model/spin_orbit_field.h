#pragma once

#include "model/cluster_state.h"
#include "config/model_settings.h"
#include "linalg/matrix.h"

namespace clusmin {

// Only fieldCode 1, a uniform field along +x, acts, and only with a strength other than 0.
inline bool fieldActs(const ModelSwitches& m) {
    return m.externalFieldSwitch && m.fieldCode == 1 && m.fieldStrength != 0.0;
}

// Energy (hartree) of the hole on atom k (1-based) in the static external field, with x
// measured from the centroid of all atoms: the field polarizes the cluster, but a rigid
// shift along it changes nothing (a charged cluster would otherwise slide down the field
// without end). 0 when the field does not act.
double fieldShift(const ModelSwitches& m, const ClusterState& c, int k);
// The mean x of the atoms (bohr) and the slope F' (hartree/bohr) of the field energy.
double fieldCentroidX(const ClusterState& c);
double fieldForcePerCharge(const ModelSwitches& m);

// Adds the spin-orbit elements of every atom (lambda in hartree) to the lower triangle of
// the 6N x 6N matrix H; the mirror elements come from the final conjugation of the build.
void addSpinOrbit(double lambda, int atomCount, ComplexMatrix& H);

}  // namespace clusmin
