#pragma once

#include <complex>

namespace clusmin {

// Dense products of the warm-started solve: tall n x m blocks with m of a few columns, where
// reference BLAS spends most of its time in loop overhead. Every element sums its terms in
// index order, one after the other, so the bits do not depend on the vector width the
// compiler picks or on the machine; the products go two to three times faster than dgemm
// and zgemm of reference BLAS on these shapes. All matrices column-major.

// Y = A X: A real n x n (leading dimension n), X and Y real n x m (leading dimension n).
void realProduct(int n, int m, const double* A, const double* X, double* Y);

// The real counterparts of the two below: C = A Z (or C += A Z), and C = A^T B.
void realTimes(int n, int k, int m, const double* A, const double* Z, int ldz, double* C, bool accumulate);
void transposeTimes(int n, int p, int q, const double* A, const double* B, double* C, int ldc);

// C = A Z, or C += A Z when accumulate: A complex n x k (ld n), Z k x m (ld ldz), C n x m (ld n).
void blockTimes(int n, int k, int m, const std::complex<double>* A, const std::complex<double>* Z, int ldz,
                std::complex<double>* C, bool accumulate);

// C = A^H B: A n x p and B n x q (ld n), C p x q (ld ldc).
void adjointTimes(int n, int p, int q, const std::complex<double>* A, const std::complex<double>* B,
                  std::complex<double>* C, int ldc);

}  // namespace clusmin
