#pragma once

#include <span>
#include <vector>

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

// Gradient and Hessian of idIdTerm(k, i, j) with respect to the coordinates of k, i and j.
TripleDerivatives idIdTermDerivatives(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
                                      int i, int j);

// Sum of idIdTerm(k, i, j) over the pairs i < j of atoms other than k, i then j ascending; with
// a damping table (updateIdIdDamping at the same distances) the same bits, faster.
double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
               const IdIdDamping* damping = nullptr);

}  // namespace clusmin
