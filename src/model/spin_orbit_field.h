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

// The spin-orbit elements of one atom in the lower triangle of its 6 x 6 block: local row and
// column (x, y, z of spin 1, then of spin 2) and the real and imaginary parts added, in units
// of lambda (-1, 0 or 1).
struct SpinOrbitElement {
    int row, column, re, im;
};
inline constexpr SpinOrbitElement spinOrbitElements[6] = {{1, 0, 0, -1}, {4, 3, 0, 1}, {3, 2, 1, 0},
                                                          {4, 2, 0, 1},  {5, 0, -1, 0}, {5, 1, 0, -1}};
// An element's part, +-lambda or 0.
inline double spinOrbitPart(int units, double lambda) { return units == 0 ? 0.0 : units > 0 ? lambda : -lambda; }

// Adds the spin-orbit elements of every atom (lambda in hartree) to the lower triangle of
// the 6N x 6N matrix H; the mirror elements come from the final conjugation of the build.
void addSpinOrbit(double lambda, int atomCount, ComplexMatrix& H);

}  // namespace clusmin
