#pragma once

#include <span>

#include "config/model_settings.h"
#include "surface/workspace.h"

namespace clusmin {

// All 6N eigenvalues (hartree, ascending) of the Hamiltonian at v, through the fast
// engine's LAPACK scratch. Without spin-orbit coupling both spin blocks are the same real
// matrix, so the 3N levels of one block are each listed twice. False on a non-finite
// matrix or a LAPACK failure. Leaves the workspace coordinates at v.
bool allLevels(const ModelSettings& model, Workspace& ws, std::span<const double> v, std::span<double> levels);

}  // namespace clusmin
