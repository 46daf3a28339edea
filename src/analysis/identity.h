#pragma once

#include "catalog/minimum_type.h"

namespace clusmin {

inline constexpr double positionToleranceFactor = 20.0;                 // tolerance = factor * minimumStep, bohr
inline constexpr double energyTolerance = 5e-5;                         // hartree, and relative
inline constexpr double momentToleranceAbsolute = 0.019999999552965164; // bohr^2, 0.02f widened
inline constexpr double momentToleranceRelative = 0.02;

// Reorders atoms 1..atomCount by decreasing Q; equal charges keep their order.
void sortAtomsByCharge(MINIMUM_TYPE& record, int atomCount);

// Pairs every atom of A with a distinct atom of B whose coordinates each lie within
// tolerance (bohr), moving the partner to A's index in B. Returns false at the first atom
// of A without a partner; the exchanges made up to then stay in B.
bool matchAtoms(const MINIMUM_TYPE& A, MINIMUM_TYPE& B, double tolerance, int atomCount);

// True when the atoms pair up within positionToleranceFactor * minimumStep, or else when
// the energies and all three moments agree within their tolerances.
// Side effect, kept on purpose: the atom pairing permutes the atoms of `stored` toward the
// order of `found` as far as it gets, whatever the answer. Filing passes catalog entries as
// `stored`, so the atom order of an entry in the result files depends on every end point it
// was compared with.
bool sameMinimumReorderingStored(const MINIMUM_TYPE& found, MINIMUM_TYPE& stored, double minimumStep,
                                 int atomCount);

}  // namespace clusmin
