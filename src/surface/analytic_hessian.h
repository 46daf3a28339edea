#pragma once

#include <span>

#include "config/model_settings.h"
#include "linalg/matrix.h"
#include "surface/workspace.h"

namespace clusmin {

// Below this gap (hartree) from the selected Kramers or spin pair to the next level, the
// sum over states is left to a difference Hessian: its eigenvectors, and the 1/gap terms
// of the sum, are then too ill-determined for the stationary test.
inline constexpr double analyticHessianGap = 1.0e-6;

struct AnalyticHessianOutcome {
    bool ok = false;          // H holds the Hessian
    bool crossing = false;    // not ok because the selected level lies within analyticHessianGap
    double gap = 0.0;         // hartree, to the nearest level outside the pair
};

// The Hessian (hartree/bohr^2, 3N x 3N, symmetric) of the selected level at v from
// second-order perturbation theory over every eigenpair of the Hamiltonian (one LAPACK
// solve of the 6N matrix, of the real 3N block without spin-orbit coupling):
//   d2 e / dx_a dx_b = psi^H H_ab psi + 2 Re sum_k (psi^H H_a psi_k)(psi_k^H H_b psi) / (e - e_k),
// the sum over the levels outside the selected pair (the Kramers partner is not coupled by a
// perturbation that keeps time reversal). Its bits depend on v alone. Not ok on a non-finite
// matrix, a LAPACK failure or a crossing. Leaves the workspace coordinates at v; the storage
// it needs is sized on the first call.
AnalyticHessianOutcome analyticHessian(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                                       RealMatrix& H);

}  // namespace clusmin
