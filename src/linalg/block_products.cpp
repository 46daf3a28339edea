#include "linalg/block_products.h"

#include <cstddef>

namespace clusmin {
namespace {

std::size_t at(int row, int column, int ld) { return std::size_t(row) + std::size_t(column) * std::size_t(ld); }

// C = A Z (or +=) for Columns columns: A n x k (ld n), Z k x Columns (ld ldz), C (ld n).
template <int Columns>
void realColumns(int n, int k, const double* __restrict A, const double* __restrict Z, int ldz,
                 double* __restrict C, bool accumulate) {
    if (!accumulate)
        for (int c = 0; c < Columns; ++c)
            for (int i = 0; i < n; ++i) C[at(i, c, n)] = 0.0;
    for (int l = 0; l < k; ++l) {
        const double* __restrict a = A + at(0, l, n);
        double z[Columns];
        for (int c = 0; c < Columns; ++c) z[c] = Z[at(l, c, ldz)];
        for (int i = 0; i < n; ++i) {
            const double ail = a[i];
            for (int c = 0; c < Columns; ++c) C[at(i, c, n)] = C[at(i, c, n)] + ail * z[c];
        }
    }
}

// Rows by Columns elements of A^T B at once, each summed over l in order.
template <int Rows, int Columns>
void transposeTile(int n, const double* __restrict A, const double* __restrict B, double* __restrict C, int ldc) {
    double sum[Rows][Columns] = {};
    for (int l = 0; l < n; ++l)
        for (int r = 0; r < Rows; ++r) {
            const double a = A[at(l, r, n)];
            for (int c = 0; c < Columns; ++c) sum[r][c] = sum[r][c] + a * B[at(l, c, n)];
        }
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) C[at(r, c, ldc)] = sum[r][c];
}

template <int Rows>
void transposeRows(int n, int q, const double* A, const double* B, double* C, int ldc) {
    int c = 0;
    for (; c + 2 <= q; c += 2) transposeTile<Rows, 2>(n, A, B + at(0, c, n), C + at(0, c, ldc), ldc);
    for (; c < q; ++c) transposeTile<Rows, 1>(n, A, B + at(0, c, n), C + at(0, c, ldc), ldc);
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

CLUSMIN_WIDE_KERNEL void realTimes(int n, int k, int m, const double* A, const double* Z, int ldz, double* C,
                                   bool accumulate) {
    int c = 0;
    for (; c + 4 <= m; c += 4) realColumns<4>(n, k, A, Z + at(0, c, ldz), ldz, C + at(0, c, n), accumulate);
    for (; c < m; ++c) realColumns<1>(n, k, A, Z + at(0, c, ldz), ldz, C + at(0, c, n), accumulate);
}

void realProduct(int n, int m, const double* A, const double* X, double* Y) { realTimes(n, n, m, A, X, n, Y, false); }

CLUSMIN_WIDE_KERNEL void transposeTimes(int n, int p, int q, const double* A, const double* B, double* C, int ldc) {
    int r = 0;
    for (; r + 2 <= p; r += 2) transposeRows<2>(n, q, A + at(0, r, n), B, C + at(r, 0, ldc), ldc);
    for (; r < p; ++r) transposeRows<1>(n, q, A + at(0, r, n), B, C + at(r, 0, ldc), ldc);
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
