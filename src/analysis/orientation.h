#pragma once

#include "catalog/minimum_type.h"
#include "linalg/diagnostic_sink.h"

namespace clusmin {

// Moves the centre of atoms 1..atomCount to the origin (unit masses).
void centreAtoms(MINIMUM_TYPE& record, int atomCount);

// Moves the centre of atoms 1..atomCount to the origin, turns the axes onto the principal
// axes of inertia (unit masses) in ascending order of moment and gives each axis a fixed
// sign. Sets Jxx <= Jyy <= Jzz (bohr^2). The result may be the mirror image of the input.
// The sink takes the eigen solver's diagnostics and pause.
void orientStandard(MINIMUM_TYPE& record, int atomCount, const DiagnosticSink& sink);

}  // namespace clusmin
