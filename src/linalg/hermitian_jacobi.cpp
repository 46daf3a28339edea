/*
 * Diagonalizes a complex Hermitian matrix by Jacobi rotations, each zeroing the largest
 * off-diagonal element, until none reaches the threshold. The work is done on a copy in the
 * scratch storage, of which only the diagonal and upper triangle are read. V starts as the
 * identity and takes the same column rotations, so its columns become the eigenvectors. A cache of
 * each row's largest modulus and its column spares a search of the whole triangle per pivot, so it
 * must be brought up to date after every rotation. The pairs are sorted ascending last.
 */
#include "linalg/hermitian_jacobi.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace clusmin {

namespace {

// Being absolute, it does not scale with A: if every off-diagonal modulus is already below it, the
// diagonal is returned as the eigenvalues without a rotation.
constexpr double offDiagonalThreshold = 1.0e-12;  // hartree, absolute

// Indices are 1-based and storage runs down columns: (2,1) is element 1, (1,2) is element ld.
struct ComplexView {
    Complex* p;
    int ld;
    Complex& operator()(int i, int j) const { return p[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)]; }
};

double modulus(const Complex& z) { return std::sqrt(z.re * z.re + z.im * z.im); }

// Largest modulus of row r over columns r+1..n, at its first column.
void scanRow(ComplexView U, int r, int n, double* rowMaximum, int* rowMaximumColumn) {
    double best = modulus(U(r, r + 1));
    int column = r + 1;
    for (int j = r + 2; j <= n; ++j) {
        const double v = modulus(U(r, j));
        if (v > best) {
            best = v;
            column = j;
        }
    }
    rowMaximum[r - 1] = best;
    rowMaximumColumn[r - 1] = column;
}

// Call after U(r, j) has changed to modulus v. A value that ties or beats the cached maximum
// replaces it; if the maximum itself shrank, another column may now lead, so the row is rescanned.
// With 5 cached at column 4, a new 3 in column 2 changes nothing, but a new 3 in column 4 forces
// the scan.
void updateRow(ComplexView U, int r, int j, double v, int n, double* rowMaximum, int* rowMaximumColumn) {
    if (v >= rowMaximum[r - 1]) {
        rowMaximum[r - 1] = v;
        rowMaximumColumn[r - 1] = j;
    } else if (j == rowMaximumColumn[r - 1]) {
        scanRow(U, r, n, rowMaximum, rowMaximumColumn);
    }
}

// x * y
Complex times(const Complex& x, const Complex& y) {
    return Complex{x.re * y.re - x.im * y.im, x.re * y.im + x.im * y.re};
}
// conj(x) * y
Complex conjTimes(const Complex& x, const Complex& y) {
    return Complex{x.re * y.re + x.im * y.im, x.re * y.im - x.im * y.re};
}
Complex conj(const Complex& x) { return Complex{x.re, -x.im}; }
Complex minusScaled(const Complex& x, double c, const Complex& y) { return Complex{x.re - c * y.re, x.im - c * y.im}; }
Complex plusScaled(const Complex& x, double c, const Complex& y) { return Complex{x.re + c * y.re, x.im + c * y.im}; }

}  // namespace

void hermitianJacobi(int n, const ComplexMatrix& A, std::span<double> w, ComplexMatrix& V,
                     EigenScratch& scratch) {
    assert(n <= scratch.capacity && w.size() >= std::size_t(n) && V.ld >= n);
    const ComplexView U{scratch.jacobiU.a.data(), n};
    double* rowMaximum = scratch.rowMaximum.data();
    int* rowMaximumColumn = scratch.rowMaximumColumn.data();

    bool finite = true;
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            U(j, k) = A(j, k);
            V(j, k) = Complex{j == k ? 1.0 : 0.0, 0.0};
            finite = finite && std::isfinite(A(j, k).re) && std::isfinite(A(j, k).im);
        }
    // Rotations never clear a NaN; such input has no eigenvalues to find.
    if (!finite) {
        for (int k = 0; k < n; ++k) w[std::size_t(k)] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    for (int i = 1; i <= n - 1; ++i) scanRow(U, i, n, rowMaximum, rowMaximumColumn);

    for (;;) {
        int p = 1;
        double e = 0.0;
        if (n >= 2) {
            e = rowMaximum[0];
            for (int i = 2; i <= n - 1; ++i)
                if (rowMaximum[i - 1] > e) {
                    e = rowMaximum[i - 1];
                    p = i;
                }
        }
        // Also ends at once for n of 0 or 1, where e stays 0. Going on guarantees a nonzero pivot,
        // which the division by an below needs.
        if (!(e >= offDiagonalThreshold)) break;
        const int q = rowMaximumColumn[p - 1];

        const double f = U(p, p).re;
        const double g = U(q, q).re;
        const Complex a = U(p, q);
        const double an = a.re * a.re + a.im * a.im;
        const double ao = (f - g) / 2.0;
        const double ap = std::sqrt(1.0 - an / (an + ao * ao));
        // t is the squared modulus of s, and this choice sends the smaller eigenvalue to p. For f
        // = 3, g = 0, a = 2: ap = 0.6, t = 0.2, k2 = 1.6, giving -1 at p and 4 at q.
        const double t = f >= g ? (1.0 - ap) / 2.0 : (1.0 + ap) / 2.0;
        const double au = std::sqrt(t / an);
        const Complex s{au * a.re, au * a.im};
        const double c = std::sqrt(1.0 - t);

        const double k2 = 2.0 * c * au * an;
        U(p, p) = Complex{g * (1.0 - t) + f * t - k2, 0.0};
        U(q, q) = Complex{f * (1.0 - t) + g * t + k2, 0.0};
        U(p, q) = Complex{0.0, 0.0};

        for (int k = 1; k <= p - 1; ++k) {
            const Complex ukp = U(k, p);
            const Complex ukq = U(k, q);
            U(k, p) = minusScaled(times(s, ukp), c, ukq);
            U(k, q) = plusScaled(conjTimes(s, ukq), c, ukp);
        }
        // Between p and q, element (k, p) lies in the lower triangle, so its conjugate at (p, k)
        // is updated instead; hence the conj calls.
        for (int k = p + 1; k <= q - 1; ++k) {
            const Complex upk = U(p, k);
            const Complex ukq = U(k, q);
            U(p, k) = minusScaled(conjTimes(s, upk), c, conj(ukq));
            U(k, q) = plusScaled(conjTimes(s, ukq), c, conj(upk));
        }
        for (int k = q + 1; k <= n; ++k) {
            const Complex upk = U(p, k);
            const Complex uqk = U(q, k);
            U(p, k) = minusScaled(conjTimes(s, upk), c, uqk);
            U(q, k) = plusScaled(times(s, uqk), c, upk);
        }

        // Pivot index upkeep; the new maxima of rows p and q are running maxima from zero.
        double maxP = 0.0;
        int columnP = q;
        for (int k = p + 1; k <= q - 1; ++k) {
            const double v = modulus(U(p, k));
            if (v > maxP) {
                maxP = v;
                columnP = k;
            }
            updateRow(U, k, q, modulus(U(k, q)), n, rowMaximum, rowMaximumColumn);
        }
        // Both columns changed in these rows. All of U is already rotated, so a rescan triggered
        // by p sees the new column q too.
        for (int k = 1; k <= p - 1; ++k) {
            updateRow(U, k, p, modulus(U(k, p)), n, rowMaximum, rowMaximumColumn);
            updateRow(U, k, q, modulus(U(k, q)), n, rowMaximum, rowMaximumColumn);
        }
        double maxQ = 0.0;
        int columnQ = q + 1;
        for (int k = q + 1; k <= n; ++k) {
            const double vp = modulus(U(p, k));
            if (vp > maxP) {
                maxP = vp;
                columnP = k;
            }
            const double vq = modulus(U(q, k));
            if (vq > maxQ) {
                maxQ = vq;
                columnQ = k;
            }
        }
        rowMaximum[p - 1] = maxP;
        rowMaximumColumn[p - 1] = columnP;
        // Row n has nothing right of the diagonal, hence no cache entry to maintain.
        if (q < n) {
            rowMaximum[q - 1] = maxQ;
            rowMaximumColumn[q - 1] = columnQ;
        }

        for (int k = 1; k <= n; ++k) {
            const Complex vkp = V(k, p);
            const Complex vkq = V(k, q);
            V(k, p) = minusScaled(times(s, vkp), c, vkq);
            V(k, q) = plusScaled(conjTimes(s, vkq), c, vkp);
        }
    }

    for (int i = 1; i <= n; ++i) w[std::size_t(i - 1)] = U(i, i).re;
    sortEigenpairs(w, V, n);
}

// Selection sort that moves whole columns of V along with their eigenvalues. On ties <= picks the
// last candidate, so {2, 1, 1} swaps positions 1 and 3.
void sortEigenpairs(std::span<double> w, ComplexMatrix& V, int n) {
    assert(w.size() >= std::size_t(n) && V.ld >= n);
    for (int i = 1; i <= n - 1; ++i) {
        int k = i;
        for (int j = i + 1; j <= n; ++j)
            if (w[std::size_t(j - 1)] <= w[std::size_t(k - 1)]) k = j;
        if (k != i) {
            std::swap(w[std::size_t(i - 1)], w[std::size_t(k - 1)]);
            for (int r = 1; r <= n; ++r) std::swap(V(r, i), V(r, k));
        }
    }
}

}  // namespace clusmin
