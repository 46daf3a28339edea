#pragma once

#include <istream>
#include <ostream>
#include <span>

#include "linalg/matrix.h"

namespace clusmin {

inline constexpr int jacobiCapacity = 600;

// Cyclic Jacobi with threshold strategy. a (order n, a.ld = np) loses its strict upper
// triangle; d[0..n-1] eigenvalues in sweep order; columns of v are the eigenvectors.
// An order above 600 shows the dimension message at an operator pause (one line read
// from operatorInput) and then stops the run.
void DJACOBI(RealMatrix& a, int n, std::span<double> d, RealMatrix& v, int& nrot,
             std::ostream& console, std::istream& operatorInput);

// Copies a into a work matrix first, so a is unchanged. v must have ld >= n.
void symmetricEigensystem(int n, const RealMatrix& a, std::span<double> d, RealMatrix& v,
                          std::ostream& console, std::istream& operatorInput);

}  // namespace clusmin
