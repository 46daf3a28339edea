#pragma once

#include <span>

#include "model/cluster_state.h"
#include "elements/element_profile.h"
#include "model/triple_derivatives.h"

namespace clusmin {

// Third-order dispersion (hartree) of the neutral triple a, b, cc (1-based, distinct) from the
// current distance table. order selects the multipole terms: 1 DDD, 2 +DDQ, 3 +DQQ, 4 +DDO,
// 5 +QQQ; an order outside 1..p.maxThreeBodyOrder gives 0.
double threeBodyTerm(const ElementProfile& p, int order, const ClusterState& c, int a, int b, int cc);

// Adds the gradient of the sum over triples a < b < cc of w_abc threeBodyTerm(a, b, cc), with
// w_abc = total - population[a-1] - population[b-1] - population[cc-1] (a triple's term sits on
// the diagonal of every atom outside it), to gradient (hartree/bohr, packed order: x of atoms
// 1..N, then y, then z). The slopes by the sides are summed per pair first (pairSlopes, N x N
// scratch, overwritten), and each pair's sum is spread to its two atoms once.
void addThreeBodyGradient(const ElementProfile& p, int order, const ClusterState& c, std::span<const double> population,
                          double total, std::span<double> pairSlopes, std::span<double> gradient);

// Gradient and Hessian of threeBodyTerm(a, b, cc) with respect to the coordinates of a, b and
// cc; zero for an order outside 1..p.maxThreeBodyOrder.
TripleDerivatives threeBodyTermDerivatives(const ElementProfile& p, int order, const ClusterState& c, int a, int b,
                                           int cc);

// sums[k - 1]: the sum of threeBodyTerm over the triples a < b < c of atoms other than k, a then
// b then c ascending, for every k. Each term is made once and added to every sum it belongs
// to: the bits of summing the terms one k at a time.
void threeBodySums(const ElementProfile& p, int order, const ClusterState& c, std::span<double> sums);

}  // namespace clusmin
