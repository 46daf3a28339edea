#include "linalg/block_products.h"

#include <cstddef>

namespace clusmin {
namespace {

std::size_t at(int row, int column, int ld) { return std::size_t(row) + std::size_t(column) * std::size_t(ld); }

template <int Columns>
void realColumns(int n, const double* __restrict A, const double* __restrict X, double* __restrict Y) {
    for (int c = 0; c < Columns; ++c)
        for (int i = 0; i < n; ++i) Y[at(i, c, n)] = 0.0;
    for (int j = 0; j < n; ++j) {
        const double* __restrict a = A + at(0, j, n);
        double x[Columns];
        for (int c = 0; c < Columns; ++c) x[c] = X[at(j, c, n)];
        for (int i = 0; i < n; ++i) {
            const double aij = a[i];
            for (int c = 0; c < Columns; ++c) Y[at(i, c, n)] = Y[at(i, c, n)] + aij * x[c];
        }
    }
}

// Complex numbers as interleaved (re, im) doubles, products written out: the compiler then
// vectorizes over rows without reordering any sum.
template <int Columns>
void complexColumns(int n, int k, const double* __restrict A, const double* __restrict Z, int ldz,
                    double* __restrict C, bool accumulate) {
    if (!accumulate)
        for (int c = 0; c < Columns; ++c)
            for (int i = 0; i < 2 * n; ++i) C[2 * at(0, c, n) + std::size_t(i)] = 0.0;
    for (int l = 0; l < k; ++l) {
        const double* __restrict a = A + 2 * at(0, l, n);
        double zr[Columns], zi[Columns];
        for (int c = 0; c < Columns; ++c) {
            zr[c] = Z[2 * at(l, c, ldz)];
            zi[c] = Z[2 * at(l, c, ldz) + 1];
        }
        for (int i = 0; i < n; ++i) {
            const double ar = a[2 * i], ai = a[2 * i + 1];
            for (int c = 0; c < Columns; ++c) {
                double* y = C + 2 * at(i, c, n);
                y[0] = y[0] + (ar * zr[c] - ai * zi[c]);
                y[1] = y[1] + (ar * zi[c] + ai * zr[c]);
            }
        }
    }
}

// Rows by Columns elements of A^H B at once, each summed over l in order.
template <int Rows, int Columns>
void adjointTile(int n, const double* __restrict A, const double* __restrict B, double* __restrict C, int ldc) {
    double re[Rows][Columns] = {}, im[Rows][Columns] = {};
    for (int l = 0; l < n; ++l)
        for (int r = 0; r < Rows; ++r) {
            const double ar = A[2 * at(l, r, n)], ai = A[2 * at(l, r, n) + 1];
            for (int c = 0; c < Columns; ++c) {
                const double br = B[2 * at(l, c, n)], bi = B[2 * at(l, c, n) + 1];
                re[r][c] = re[r][c] + (ar * br + ai * bi);
                im[r][c] = im[r][c] + (ar * bi - ai * br);
            }
        }
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            C[2 * at(r, c, ldc)] = re[r][c];
            C[2 * at(r, c, ldc) + 1] = im[r][c];
        }
}

template <int Rows>
void adjointRows(int n, int q, const double* A, const double* B, double* C, int ldc) {
    int c = 0;
    for (; c + 2 <= q; c += 2) adjointTile<Rows, 2>(n, A, B + 2 * at(0, c, n), C + 2 * at(0, c, ldc), ldc);
    for (; c < q; ++c) adjointTile<Rows, 1>(n, A, B + 2 * at(0, c, n), C + 2 * at(0, c, ldc), ldc);
}

const double* parts(const std::complex<double>* z) { return reinterpret_cast<const double*>(z); }
double* parts(std::complex<double>* z) { return reinterpret_cast<double*>(z); }

}  // namespace

// Built for AVX2 beside the baseline and chosen when the processor has it: twice the vector
// width over the same rows. Each element still sums its terms in the same order, by separate
// multiplies and adds (no FMA), so both builds give the same bits.
#define CLUSMIN_WIDE_KERNEL __attribute__((target_clones("avx2", "default"), flatten))

CLUSMIN_WIDE_KERNEL void realProduct(int n, int m, const double* A, const double* X, double* Y) {
    int c = 0;
    for (; c + 4 <= m; c += 4) realColumns<4>(n, A, X + at(0, c, n), Y + at(0, c, n));
    for (; c < m; ++c) realColumns<1>(n, A, X + at(0, c, n), Y + at(0, c, n));
}

CLUSMIN_WIDE_KERNEL void blockTimes(int n, int k, int m, const std::complex<double>* A,
                                    const std::complex<double>* Z, int ldz, std::complex<double>* C, bool accumulate) {
    int c = 0;
    for (; c + 4 <= m; c += 4)
        complexColumns<4>(n, k, parts(A), parts(Z + at(0, c, ldz)), ldz, parts(C + at(0, c, n)), accumulate);
    for (; c < m; ++c) complexColumns<1>(n, k, parts(A), parts(Z + at(0, c, ldz)), ldz, parts(C + at(0, c, n)), accumulate);
}

CLUSMIN_WIDE_KERNEL void adjointTimes(int n, int p, int q, const std::complex<double>* A,
                                      const std::complex<double>* B, std::complex<double>* C, int ldc) {
    int r = 0;
    for (; r + 2 <= p; r += 2) adjointRows<2>(n, q, parts(A + at(0, r, n)), parts(B), parts(C + at(r, 0, ldc)), ldc);
    for (; r < p; ++r) adjointRows<1>(n, q, parts(A + at(0, r, n)), parts(B), parts(C + at(r, 0, ldc)), ldc);
}

}  // namespace clusmin
