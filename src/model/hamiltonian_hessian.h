#pragma once

#include <complex>
#include <span>

#include "config/model_settings.h"
#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "model/hamiltonian_gradient.h"

namespace clusmin {

// The pieces of the second derivative of a level of H (built as buildHamiltonian builds it at
// cluster, whose distance table must be current) in its normalized state psi (6N amplitudes;
// without spin-orbit coupling the spin-2 half is zero):
//   W, order x 3N complex, column-major (order = 3N spins), column a = (dH/dx_a) psi on the
//     first `spins` spin blocks, up to a multiple of psi: a shift common to every atom, which
//     couples psi to no other state, is left out;
//   direct, 3N x 3N: psi^H (d2H/dx_a dx_b) psi (hartree/bohr^2),
// coordinates in the packed order. Spin-orbit coupling does not depend on the geometry and
// adds to neither. Writes only W, direct and scratch.
void hamiltonianSecondOrder(const ModelSettings& model, const ClusterState& cluster, const Complex* psi, int spins,
                            std::span<std::complex<double>> W, RealMatrix& direct, GradientScratch& scratch);

}  // namespace clusmin
