#pragma once

#include <span>

#include "catalog/transitions.h"
#include "config/model_settings.h"
#include "surface/workspace.h"

namespace clusmin {

// The photoabsorption spectrum at the packed geometry v from a full LAPACK solve of the
// 6N Hamiltonian. The dipole operator of the hole is the point-charge form of the DIM basis,
// mu = sum_k r_k P_k with P_k the projector on the orbitals of atom k: diagonal, so the
// closure sum over all transitions equals the variance of mu in the selected state. The
// selected level's own pair partner is skipped; both members of a final pair are summed.
// A non-finite matrix or a LAPACK failure gives a spectrum without transitions.
Spectrum computeSpectrum(const ModelSettings& model, Workspace& ws, std::span<const double> v);

}  // namespace clusmin
