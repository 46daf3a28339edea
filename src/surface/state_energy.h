#pragma once

#include <span>

#include "config/model_settings.h"
#include "surface/workspace.h"
#include "linalg/matrix.h"
#include "surface/parallel_for.h"

namespace clusmin {

// The energy function of the search: eigenvalue stateIndex of the DIM matrix at v (hartree).
// Leaves the workspace coordinates at v.
double stateEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v);
// The forward-displaced energies of a gradient: energies[i] = stateEnergy at v with component
// i raised by h, each on its own copy of v, spread over parallelFor.
void displacedStateEnergies(const ModelSettings& model, const ParallelFor& parallelFor, std::span<const double> v,
                            double h, std::span<double> energies);
// The same at the coordinates already in the workspace.
double currentStateEnergy(const ModelSettings& model, Workspace& ws);
// All eigenvalues and eigenvectors and the atom charges of the selected state.
void stateAnalysis(const ModelSettings& model, Workspace& ws);
void computeAtomCharges(const ModelSettings& model, Workspace& ws);
// c^H H c for the 6N amplitudes c[0..6N-1] at the current coordinates.
double expectationEnergy(const ModelSettings& model, Workspace& ws, const Complex* c);

}  // namespace clusmin
