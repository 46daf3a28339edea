#pragma once

#include <span>
#include <vector>

#include "config/model_settings.h"
#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "model/induced_dipole.h"
#include "model/workspace.h"

namespace clusmin {

// Working storage of hamiltonianGradient, sized once for a model.
struct GradientScratch {
    std::vector<double> population;   // N: hole population of each atom, both spins summed
    std::vector<double> onSite;       // 6N: per atom the density elements xx, yy, zz, xy, xz, yz
    IdIdDamping idIdDamping;          // the damping of the ID-ID term, per pair
    IdIdDipoles idIdDipoles;          // the ID-ID term as induced dipoles
    IdIdSecondOrderScratch idIdSecondOrder;   // and their second order, for the analytic Hessian
    std::vector<double> threeBodyPairSlopes;  // N x N with the three-body term: its slopes summed per pair
};

GradientScratch makeGradientScratch(const ModelSettings& model);

// psi^H (dH/dr) psi (hartree/bohr) for the 6N amplitudes psi[0..6N-1], in the packed order (x of
// atoms 1..N, then y, then z), with H exactly as buildHamiltonian builds it at cluster, whose
// distance table must be current. For a normalized eigenvector (a column of ws.eigenvectors)
// this is the gradient of its eigenvalue (Hellmann-Feynman); any vector of a degenerate Kramers
// or spin pair gives the same. Spin-orbit coupling does not depend on the geometry and adds nothing.
// built: what a build at cluster evaluated that the gradient would evaluate again, the same
// bits: the pairs' curves (ModelWorkspace::pairCurves) and, after a build with
// IdIdForm::dipoles, the ID-ID term's dipoles (ModelWorkspace::idIdDipoles, whose pull the
// gradient takes as its scratch). Empty or null, they are evaluated here.
struct BuiltTerms {
    std::span<const PairCurves> curves;
    IdIdDipoles* idIdDipoles = nullptr;
};
void hamiltonianGradient(const ModelSettings& model, const ClusterState& cluster, const Complex* psi,
                         std::span<double> gradient, GradientScratch& scratch, const BuiltTerms& built = {});

}  // namespace clusmin
