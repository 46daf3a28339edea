#pragma once

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "linalg/matrix.h"

namespace clusmin::testing {

inline double uniform(std::mt19937_64& random, double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
}

// Completes the upper triangle as the Hamiltonian build does: element (c, r) = conj(element (r, c)),
// so a zero imaginary part below the diagonal becomes -0 above it.
inline void completeHermitian(ComplexMatrix& A, int n) {
    for (int c = 1; c <= n; ++c)
        for (int r = c + 1; r <= n; ++r) A(c, r) = Complex{A(r, c).re, -A(r, c).im};
}

// A random Hermitian matrix with entries in [-1, 1) and a real diagonal.
inline ComplexMatrix randomHermitian(std::mt19937_64& random, int n) {
    ComplexMatrix A = makeComplexMatrix(n);
    for (int c = 1; c <= n; ++c) {
        A(c, c) = Complex{uniform(random, -1.0, 1.0), 0.0};
        for (int r = c + 1; r <= n; ++r) A(r, c) = Complex{uniform(random, -1.0, 1.0), uniform(random, -1.0, 1.0)};
    }
    completeHermitian(A, n);
    return A;
}

// The real matrix of two equal spin blocks B (order h, lower triangle read) with a zero
// coupling block, laid out as the Hamiltonian of order 2h.
inline ComplexMatrix twoSpinBlocks(const RealMatrix& B, int h) {
    ComplexMatrix A = makeComplexMatrix(2 * h);
    for (int c = 1; c <= h; ++c)
        for (int r = c; r <= h; ++r) {
            A(r, c) = Complex{B(r, c), 0.0};
            A(h + r, h + c) = Complex{B(r, c), 0.0};
        }
    completeHermitian(A, 2 * h);
    return A;
}

inline RealMatrix randomSymmetric(std::mt19937_64& random, int h, double scale) {
    RealMatrix B = makeRealMatrix(h);
    for (int c = 1; c <= h; ++c)
        for (int r = c; r <= h; ++r) B(r, c) = B(c, r) = scale * uniform(random, -1.0, 1.0);
    return B;
}

// Columns of a random unitary matrix (Gram-Schmidt of random complex vectors).
inline ComplexMatrix randomUnitary(std::mt19937_64& random, int n) {
    ComplexMatrix Q = makeComplexMatrix(n);
    for (int k = 1; k <= n; ++k) {
        for (int j = 1; j <= n; ++j) Q(j, k) = Complex{uniform(random, -1.0, 1.0), uniform(random, -1.0, 1.0)};
        for (int i = 1; i < k; ++i) {
            double pr = 0.0, pi = 0.0;  // <q_i, q_k>
            for (int j = 1; j <= n; ++j) {
                pr += Q(j, i).re * Q(j, k).re + Q(j, i).im * Q(j, k).im;
                pi += Q(j, i).re * Q(j, k).im - Q(j, i).im * Q(j, k).re;
            }
            for (int j = 1; j <= n; ++j) {
                Q(j, k).re -= pr * Q(j, i).re - pi * Q(j, i).im;
                Q(j, k).im -= pr * Q(j, i).im + pi * Q(j, i).re;
            }
        }
        double norm = 0.0;
        for (int j = 1; j <= n; ++j) norm += Q(j, k).re * Q(j, k).re + Q(j, k).im * Q(j, k).im;
        norm = std::sqrt(norm);
        for (int j = 1; j <= n; ++j) Q(j, k) = Complex{Q(j, k).re / norm, Q(j, k).im / norm};
    }
    return Q;
}

// Q diag(lambda) Q^H, Hermitian to the last bit.
inline ComplexMatrix withSpectrum(const ComplexMatrix& Q, const std::vector<double>& lambda) {
    const int n = int(lambda.size());
    ComplexMatrix A = makeComplexMatrix(n);
    for (int c = 1; c <= n; ++c)
        for (int r = c; r <= n; ++r) {
            double re = 0.0, im = 0.0;
            for (int k = 1; k <= n; ++k) {
                const Complex x = Q(r, k), y = Q(c, k);
                re += lambda[std::size_t(k - 1)] * (x.re * y.re + x.im * y.im);
                im += lambda[std::size_t(k - 1)] * (x.im * y.re - x.re * y.im);
            }
            A(r, c) = Complex{re, r == c ? 0.0 : im};
        }
    completeHermitian(A, n);
    return A;
}

}  // namespace clusmin::testing
