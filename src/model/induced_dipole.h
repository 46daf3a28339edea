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

// Adds weight times the gradient of idIdTerm(k, i, j) with respect to the positions of the three
// atoms to gradient (hartree/bohr, packed order: x of atoms 1..N, then y, then z), written out
// by hand from the term's dot products and distances; damping from updateIdIdDamping.
void addIdIdTermGradient(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j,
                         double weight, std::span<double> gradient, const IdIdDamping& damping);

// Gradient and Hessian of idIdTerm(k, i, j) with respect to the coordinates of k, i and j.
TripleDerivatives idIdTermDerivatives(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
                                      int i, int j);

// Sum of idIdTerm(k, i, j) over the pairs i < j of atoms other than k, i then j ascending; with
// a damping table (updateIdIdDamping at the same distances) the same bits, faster.
double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
               const IdIdDamping* damping = nullptr);

}  // namespace clusmin
