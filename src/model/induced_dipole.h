#pragma once

#include <array>
#include <span>
#include <vector>

#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "elements/element_profile.h"
#include "model/triple_derivatives.h"

namespace clusmin {

// Interaction (hartree) of the dipoles that a unit charge on atom k induces in atoms i and j
// (all 1-based, distinct). Uses the coordinates and the current distance table. The damping
// applies only when the switch is on and the gas supports it.
double idIdTerm(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j);

// The damping of every ordered pair (a, b) at the current distance table, N x N by (a - 1) N +
// b - 1: q = 1 + (rho / R)^12 as idIdTerm forms it, and d ln q / dR. Empty (and unused) when
// the damping does not apply.
struct IdIdDamping {
    std::vector<double> q, logSlope;
};
void updateIdIdDamping(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, IdIdDamping& damping);

// The ID-ID term as the interaction mu_i^T T_ij mu_j of the dipoles mu_a = f_ka (r_k - r_a) /
// R_ka^3 (f the damping factor, 1 undamped; times alpha^2 outside) that a charge on k induces in
// a, T_ij = (I - 3 u u^T) / R_ij^3: the dipoles formed once for every ordered pair, so that the
// N^3 sums over k and the pairs run without a power or a division. The same values as the
// terms one at a time to rounding, not to the bit: the fast engine's form (the exact engine
// keeps idIdSum). Tables N x N by (a - 1) N + k - 1, sized on first use.
struct IdIdDipoles {
    std::vector<double> dipole;     // 3 N^2: mu_a(k), x then y then z; zero for a = k
    std::vector<double> scale;      // N^2: f_ka / R_ka^3
    std::vector<double> slope;      // N^2: d ln(f / R^3) / dR
    std::vector<double> pull;       // 3 N^2: the gradient's derivative by each dipole
};
IdIdDipoles makeIdIdDipoles(int atomCount);
void updateIdIdDipoles(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, const IdIdDamping& damping,
                       IdIdDipoles& dipoles);

// sums[k - 1] = idIdSum(k) for every k, from the dipoles at the current geometry.
void idIdSums(const ElementProfile& p, const ClusterState& c, const IdIdDipoles& dipoles, std::span<double> sums);

// Adds the gradient of sum_k weight[k - 1] idIdSum(k) to gradient (packed order), from the
// dipoles at the current geometry.
void addIdIdGradient(const ElementProfile& p, const ClusterState& c, std::span<const double> weight,
                     std::span<double> gradient, IdIdDipoles& dipoles);

// The second-order pieces of the analytic Hessian from the dipoles: the gradient of every
// idIdSum(k) into gradients (N x 3N, row k - 1, packed coordinates) and sum_k weight[k - 1]
// times the Hessian of idIdSum(k) added into hessian (3N x 3N). The chain rule through the
// dipoles and the pair tensors to second order: the same as the terms' dual-number
// derivatives (idIdTermDerivatives) to rounding, without a second-order number per term.
// Its storage is sized on the first call; the damping table must be current (updateIdIdDamping).
struct IdIdSecondOrderScratch {
    // Per atom a, for the charge on k: s = r_k - r_a, the dipole mu = c(R) s, J = d mu / d s,
    // the pull P = d E_k / d mu and the second derivative's radial factors.
    struct Atom {
        std::array<double, 3> s, mu, P;
        std::array<std::array<double, 3>, 3> J;
        double cSlope, cCurvature;   // c' / R and c'' / R^2 - c' / R^3
    };
    std::vector<Atom> atoms;
    std::vector<double> gradients;   // N x 3N
};
void addIdIdSecondOrder(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, const IdIdDamping& damping,
                        std::span<const double> weight, RealMatrix& hessian, IdIdSecondOrderScratch& scratch);

// Gradient and Hessian of idIdTerm(k, i, j) with respect to the coordinates of k, i and j.
TripleDerivatives idIdTermDerivatives(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
                                      int i, int j);

// Sum of idIdTerm(k, i, j) over the pairs i < j of atoms other than k, i then j ascending; with
// a damping table (updateIdIdDamping at the same distances) the same bits, faster.
double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
               const IdIdDamping* damping = nullptr);

}  // namespace clusmin
