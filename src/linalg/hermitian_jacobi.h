#pragma once

#include <span>

#include "linalg/hermitian_eigenvalues.h"
#include "linalg/matrix.h"

namespace clusmin {

// Eigenvalues (ascending, w[0..n-1]) and eigenvectors (columns 1..n of V, V.ld >= n)
// of a Hermitian matrix by classical complex Jacobi rotations. A is not changed.
void hermitianJacobi(int n, const ComplexMatrix& A, std::span<double> w, ComplexMatrix& V,
                     EigenScratch& scratch);

// Selection sort of w ascending, carrying the columns of V (the last of equal minima wins).
void sortEigenpairs(std::span<double> w, ComplexMatrix& V, int n);

}  // namespace clusmin
