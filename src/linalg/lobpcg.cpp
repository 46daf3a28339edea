#include "linalg/lobpcg.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "linalg/block_products.h"

using Cplx = std::complex<double>;

extern "C" {
void zheev_(const char* jobz, const char* uplo, const int* n, Cplx* a, const int* lda, double* w, Cplx* work,
            const int* lwork, double* rwork, int* info, std::size_t jobzLength, std::size_t uploLength);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info, std::size_t jobzLength, std::size_t uploLength);
}

namespace clusmin {
namespace {

// Directions whose normalized Gram eigenvalue falls below this are taken as dependent and
// dropped; two passes of the orthonormalization then leave the basis orthonormal to rounding.
constexpr double dependence = 1.0e-12;

std::size_t at(int row, int column, int ld) { return std::size_t(row) + std::size_t(column) * std::size_t(ld); }

// The arithmetic of either field: complex for spin-orbit coupling, real without it.
double realPart(double x) { return x; }
double realPart(const Cplx& z) { return z.real(); }
double conjugate(double x) { return x; }
Cplx conjugate(const Cplx& z) { return std::conj(z); }
double squared(double x) { return x * x; }
double squared(const Cplx& z) { return std::norm(z); }
void times(int n, int k, int m, const Cplx* A, const Cplx* Z, int ldz, Cplx* C, bool accumulate) {
    blockTimes(n, k, m, A, Z, ldz, C, accumulate);
}
void times(int n, int k, int m, const double* A, const double* Z, int ldz, double* C, bool accumulate) {
    realTimes(n, k, m, A, Z, ldz, C, accumulate);
}
void adjoint(int n, int p, int q, const Cplx* A, const Cplx* B, Cplx* C, int ldc) { adjointTimes(n, p, q, A, B, C, ldc); }
void adjoint(int n, int p, int q, const double* A, const double* B, double* C, int ldc) {
    transposeTimes(n, p, q, A, B, C, ldc);
}
void eigenSolve(int m, Cplx* a, double* w, LobpcgScratch& s, int& info) {
    const int lwork = int(s.work.size());
    zheev_("V", "L", &m, a, &m, w, s.work.data(), &lwork, s.rwork.data(), &info, 1, 1);
}
void eigenSolve(int m, double* a, double* w, RealLobpcgScratch& s, int& info) {
    const int lwork = int(s.work.size());
    dsyev_("V", "L", &m, a, &m, w, s.work.data(), &lwork, &info, 1, 1);
}

// Eigenpairs of the Hermitian m x m matrix in a (lower triangle read), ascending, vectors
// overwriting a.
template <class T>
bool smallEigen(int m, T* a, double* w, LobpcgScratchOf<T>& s) {
    int info = 0;
    eigenSolve(m, a, w, s, info);
    return info == 0 && std::all_of(w, w + m, [](double v) { return std::isfinite(v); });
}

// Orthonormalizes the m columns of Q (n x m, ld n) and applies the same transformation to
// HQ, dropping dependent directions; returns the number kept, placed first. A well
// conditioned Q (smallest normalized Gram eigenvalue above 1e-2 of the largest) comes out
// orthonormal to rounding after one pass, any other after two.
template <class T>
int orthonormalizeOnce(int n, int m, T* Q, T* HQ, LobpcgScratchOf<T>& s, bool& wellConditioned) {
    wellConditioned = true;
    if (m == 0) return 0;
    T* M = s.gram.data();
    adjoint(n, m, m, Q, Q, M, m);
    double* scale = s.scale.data();
    for (int j = 0; j < m; ++j) {
        const double d = realPart(M[at(j, j, m)]);
        scale[j] = d > 0.0 && std::isfinite(d) ? 1.0 / std::sqrt(d) : 0.0;
    }
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < m; ++r) M[at(r, c, m)] *= scale[r] * scale[c];
    double* lambda = s.ritz.data();
    if (!smallEigen(m, M, lambda, s)) return 0;
    const double largest = lambda[m - 1];
    int kept = 0;
    T* Z = s.coef.data();
    for (int j = m - 1; j >= 0; --j) {
        if (!(lambda[j] > dependence * largest)) break;
        const double inverseRoot = 1.0 / std::sqrt(lambda[j]);
        for (int r = 0; r < m; ++r) Z[at(r, kept, m)] = M[at(r, j, m)] * (scale[r] * inverseRoot);
        ++kept;
    }
    wellConditioned = kept == m && lambda[0] > 1.0e-2 * largest;
    times(n, m, kept, Q, Z, m, s.xNew.data(), false);
    std::copy_n(s.xNew.begin(), std::size_t(n) * std::size_t(kept), Q);
    if (HQ) {
        times(n, m, kept, HQ, Z, m, s.hxNew.data(), false);
        std::copy_n(s.hxNew.begin(), std::size_t(n) * std::size_t(kept), HQ);
    }
    return kept;
}

template <class T>
int orthonormalize(int n, int m, T* Q, T* HQ, LobpcgScratchOf<T>& s) {
    bool wellConditioned = true;
    const int kept = orthonormalizeOnce(n, m, Q, HQ, s, wellConditioned);
    if (wellConditioned) return kept;
    return orthonormalizeOnce(n, kept, Q, HQ, s, wellConditioned);
}

// Q -= X (X^H Q) and, for the last `known` columns whose products are known, HQ -= HX (X^H Q).
template <class T>
void projectOut(int n, int b, const T* X, const T* HX, int m, T* Q, T* HQ, int known, LobpcgScratchOf<T>& s) {
    T* C = s.coef.data();
    adjoint(n, b, m, X, Q, C, b);
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < b; ++r) C[at(r, c, b)] = -C[at(r, c, b)];
    times(n, b, m, X, C, b, Q, true);
    if (known > 0) times(n, b, known, HX, C + at(0, m - known, b), b, HQ + at(0, m - known, n), true);
}

template <class T>
void columnNorms(int n, int m, const T* Q, double* norms) {
    for (int c = 0; c < m; ++c) {
        double sum = 0.0;
        for (int r = 0; r < n; ++r) sum += squared(Q[at(r, c, n)]);
        norms[c] = std::sqrt(sum);
    }
}

// Whether a column kept less than a tenth of its norm `before`.
template <class T>
bool lostMost(int n, int m, const T* Q, const double* before) {
    for (int c = 0; c < m; ++c) {
        double sum = 0.0;
        for (int r = 0; r < n; ++r) sum += squared(Q[at(r, c, n)]);
        if (std::sqrt(sum) < 0.1 * before[c]) return true;
    }
    return false;
}

// Residuals R = HX - X diag(theta) into R; whether every column meets its tolerance.
template <class T>
bool residuals(int n, int b, const T* X, const T* HX, const double* theta, T* R, double* norms,
               const LobpcgTolerance& tolerance) {
    bool met = true;
    for (int c = 0; c < b; ++c) {
        double sum = 0.0;
        for (int r = 0; r < n; ++r) {
            const T v = HX[at(r, c, n)] - theta[c] * X[at(r, c, n)];
            R[at(r, c, n)] = v;
            sum += squared(v);
        }
        norms[c] = std::sqrt(sum);
        met = met && norms[c] <= (c < tolerance.leadingColumns ? tolerance.leading : tolerance.rest);
    }
    return met;
}


template <class T>
LobpcgScratchOf<T> sizedScratch(int n, int maxBlock) {
    assert(n >= 1 && maxBlock >= 1);
    LobpcgScratchOf<T> s;
    s.order = n;
    s.maxBlock = maxBlock;
    const std::size_t nb = std::size_t(n) * std::size_t(maxBlock);
    s.x.assign(nb, T{});
    s.hx.assign(nb, T{});
    s.s.assign(2 * nb, T{});
    s.hs.assign(2 * nb, T{});
    s.xNew.assign(2 * nb, T{});
    s.hxNew.assign(2 * nb, T{});
    const int m = 3 * maxBlock;
    const std::size_t mm = std::size_t(m) * std::size_t(m);
    s.small.assign(mm, T{});
    s.gram.assign(mm, T{});
    s.coef.assign(mm, T{});
    s.theta.assign(std::size_t(maxBlock), 0.0);
    s.norms.assign(std::size_t(maxBlock), 0.0);
    s.ritz.assign(std::size_t(m), 0.0);
    s.scale.assign(std::size_t(m), 0.0);
    return s;
}

}  // namespace

LobpcgScratch makeLobpcgScratch(int n, int maxBlock) {
    LobpcgScratch s = sizedScratch<Cplx>(n, maxBlock);
    const int m = 3 * maxBlock;
    s.rwork.assign(std::size_t(std::max(1, 3 * m - 2)), 0.0);
    Cplx workSize(0.0, 0.0);
    const int query = -1;
    int info = 0;
    double w = 0.0;
    zheev_("V", "L", &m, s.small.data(), &m, &w, &workSize, &query, s.rwork.data(), &info, 1, 1);
    s.work.assign(std::size_t(std::max(2 * m - 1, int(std::ceil(workSize.real())))), Cplx{});
    s.turned.assign(std::size_t(n) * std::size_t(m), Cplx{});
    s.pairCoef.assign(std::size_t(m) * std::size_t(m), Cplx{});
    return s;
}

RealLobpcgScratch makeRealLobpcgScratch(int n, int maxBlock) {
    RealLobpcgScratch s = sizedScratch<double>(n, maxBlock);
    const int m = 3 * maxBlock;
    double workSize = 0.0, w = 0.0;
    const int query = -1;
    int info = 0;
    dsyev_("V", "L", &m, s.small.data(), &m, &w, &workSize, &query, &info, 1, 1);
    s.work.assign(std::size_t(std::max(3 * m - 1, int(std::ceil(workSize)))), 0.0);
    return s;
}

namespace {

// The iteration both solves make, from X and HX = H X after Rayleigh-Ritz on the start:
// residuals into the W columns of S (on an apparent convergence checked on a fresh product),
// S = [W, P] made orthogonal to X and orthonormal, with HS = H S, then Rayleigh-Ritz on
// [X, S] and the update of X and P. The space supplies the three steps that differ:
// projectOut(width, known), orthonormalize(width) -> kept, rayleighRitz(kept) -> false when
// its small eigenproblem fails, which ends the solve unconverged (returned false).
template <class T, class Space>
bool iterate(int n, int b, BlockProductOf<T> product, void* context, const LobpcgTolerance& tolerance,
             int maxIterations, T* X, T* HX, T* S, T* HS, LobpcgScratchOf<T>& s, Space& space, LobpcgOutcome& out) {
    double* theta = s.theta.data();
    double* norms = s.norms.data();
    int directions = 0;   // columns of P, kept after the W columns of S
    while (out.iterations < maxIterations) {
        const bool met = residuals(n, b, X, HX, theta, S, norms, tolerance);
        if (met) {
            product(context, b, X, HX);
            ++out.iterations;
            if (residuals(n, b, X, HX, theta, S, norms, tolerance)) {
                out.converged = true;
                break;
            }
        }
        const int width = b + directions;
        // A second pass where the first cancelled most of a column (twice is enough).
        columnNorms(n, width, S, s.scale.data());
        space.projectOut(width, directions);
        if (lostMost(n, width, S, s.scale.data())) space.projectOut(width, directions);
        product(context, b, S, HS);
        ++out.iterations;
        const int k = space.orthonormalize(width);
        if (k == 0) {
            directions = 0;
            continue;
        }
        if (!space.rayleighRitz(k)) return false;
        directions = b;
    }
    return true;
}

// The search spaces of lobpcgLowest: X, HX and S = [W, P], HS = H S in the scratch.
template <class T>
struct PlainSpace {
    int n, b;
    T *X, *HX, *S, *HS;
    LobpcgScratchOf<T>& s;
    void projectOut(int width, int known) { clusmin::projectOut(n, b, X, HX, width, S, HS, known, s); }
    int orthonormalize(int width) { return clusmin::orthonormalize(n, width, S, HS, s); }
    // Rayleigh-Ritz on [X, S]: G = [X S]^H H [X S], lower triangle; then P = S C_S,
    // X = X C_X + P, and the same for the products.
    bool rayleighRitz(int k) {
        const int order = b + k;
        T* G = s.small.data();
        T* C = s.coef.data();
        adjoint(n, b, b, X, HX, C, b);
        for (int c = 0; c < b; ++c)
            for (int r = c; r < b; ++r) G[at(r, c, order)] = 0.5 * (C[at(r, c, b)] + conjugate(C[at(c, r, b)]));
        adjoint(n, k, b, S, HX, C, k);   // S^H H X
        for (int c = 0; c < b; ++c)
            for (int r = 0; r < k; ++r) G[at(b + r, c, order)] = C[at(r, c, k)];
        adjoint(n, k, k, S, HS, C, k);
        for (int c = 0; c < k; ++c)
            for (int r = c; r < k; ++r)
                G[at(b + r, b + c, order)] = 0.5 * (C[at(r, c, k)] + conjugate(C[at(c, r, k)]));
        double* ritz = s.ritz.data();
        if (!smallEigen(order, G, ritz, s)) return false;
        std::copy_n(ritz, b, s.theta.data());
        T* P = s.xNew.data() + at(0, b, n);
        T* HP = s.hxNew.data() + at(0, b, n);
        times(n, k, b, S, G + b, order, P, false);
        times(n, k, b, HS, G + b, order, HP, false);
        times(n, b, b, X, G, order, s.xNew.data(), false);
        times(n, b, b, HX, G, order, s.hxNew.data(), false);
        for (std::size_t i = 0; i < std::size_t(n) * std::size_t(b); ++i) {
            X[i] = s.xNew[i] + P[i];
            HX[i] = s.hxNew[i] + HP[i];
        }
        std::copy_n(P, std::size_t(n) * std::size_t(b), S + at(0, b, n));
        std::copy_n(HP, std::size_t(n) * std::size_t(b), HS + at(0, b, n));
        return true;
    }
};

template <class T>
LobpcgOutcome lowest(int n, int b, BlockProductOf<T> product, void* context, const LobpcgTolerance& tolerance,
                     int maxIterations, std::span<T> vectors, std::span<double> values, LobpcgScratchOf<T>& s) {
    assert(n == s.order && b >= 1 && b <= s.maxBlock && 3 * b <= n);
    assert(vectors.size() >= std::size_t(n) * std::size_t(b) && values.size() >= std::size_t(b));
    LobpcgOutcome out;
    T* X = s.x.data();
    T* HX = s.hx.data();
    T* S = s.s.data();
    T* HS = s.hs.data();
    double* theta = s.theta.data();

    // Rayleigh-Ritz on the start block.
    std::copy_n(vectors.begin(), std::size_t(n) * std::size_t(b), X);
    if (orthonormalize<T>(n, b, X, nullptr, s) < b) return out;
    product(context, b, X, HX);
    out.iterations = 1;
    T* G = s.small.data();
    adjoint(n, b, b, X, HX, G, b);
    if (!smallEigen(b, G, theta, s)) return out;
    times(n, b, b, X, G, b, s.xNew.data(), false);
    times(n, b, b, HX, G, b, s.hxNew.data(), false);
    std::copy_n(s.xNew.begin(), std::size_t(n) * std::size_t(b), X);
    std::copy_n(s.hxNew.begin(), std::size_t(n) * std::size_t(b), HX);

    PlainSpace<T> space{n, b, X, HX, S, HS, s};
    if (!iterate(n, b, product, context, tolerance, maxIterations, X, HX, S, HS, s, space, out)) return out;
    std::copy_n(X, std::size_t(n) * std::size_t(b), vectors.begin());
    std::copy_n(theta, b, values.begin());
    return out;
}

}  // namespace

void timeReversed(int n, int columns, const Cplx* X, Cplx* Y) {
    assert(n % 2 == 0 && X != Y);
    const int h = n / 2;
    for (int c = 0; c < columns; ++c) {
        const Cplx* x = X + at(0, c, n);
        Cplx* y = Y + at(0, c, n);
        for (int r = 0; r < h; ++r) {
            y[r] = -std::conj(x[r + h]);
            y[r + h] = std::conj(x[r]);
        }
    }
}

namespace {

// Y = Q Z1 + T (Q conj Z2) (or Y += that): the m columns whose coefficients over the T-closed
// basis [Q, T Q] (Q: n x q) are Z1 and Z2 (q x m each, ld ldz), since (T Q) c = T (Q conj c).
void pairCombine(int n, int q, int m, const Cplx* Q, const Cplx* Z1, const Cplx* Z2, int ldz, Cplx* Y,
                 bool accumulate, LobpcgScratch& s) {
    Cplx* zc = s.pairCoef.data();
    for (int c = 0; c < m; ++c)
        for (int r = 0; r < q; ++r) zc[at(r, c, q)] = std::conj(Z2[at(r, c, ldz)]);
    Cplx* tmp = s.hxNew.data();
    blockTimes(n, q, m, Q, zc, q, tmp, false);
    blockTimes(n, q, m, Q, Z1, ldz, Y, accumulate);
    const int h = n / 2;
    for (int c = 0; c < m; ++c) {
        const Cplx* t = tmp + at(0, c, n);
        Cplx* y = Y + at(0, c, n);
        for (int r = 0; r < h; ++r) {
            y[r] += -std::conj(t[r + h]);
            y[r + h] += std::conj(t[r]);
        }
    }
}

// P = V^H W and B = V^H T W (q x q, ld q) for V and W of q columns: over the T-closed basis
// [V, T V] the whole of [V, T V]^H [W, T W] follows from them (pairMatrix).
void pairProducts(int n, int q, const Cplx* V, const Cplx* W, Cplx* P, Cplx* B, LobpcgScratch& s) {
    adjoint(n, q, q, V, W, P, q);
    timeReversed(n, q, W, s.turned.data());
    adjoint(n, q, q, V, s.turned.data(), B, q);
}

// The T-closed matrix [[P, B], [-conj B, conj P]] of order 2q from P = V^H W and B = V^H T W
// (q x q, ld q), lower triangle into G (ld 2q). Over a T-closed basis [V, T V] of an operator
// (or the identity) that commutes with T: B is antisymmetric, and is made exactly so.
void pairMatrix(int q, const Cplx* P, const Cplx* B, Cplx* G) {
    const int d = 2 * q;
    for (int c = 0; c < q; ++c)
        for (int r = c; r < q; ++r) {
            const Cplx p = P[at(r, c, q)];
            G[at(r, c, d)] = p;
            G[at(q + r, q + c, d)] = std::conj(p);
        }
    for (int c = 0; c < q; ++c)
        for (int r = 0; r < q; ++r) G[at(q + r, c, d)] = -std::conj(0.5 * (B[at(r, c, q)] - B[at(c, r, q)]));
}

// One vector of each of up to `wanted` Kramers pairs among the eigenvectors Z (d x d, ld d) of
// a T-closed matrix, taking columns first, first + step, ... (count of them): each is made
// orthogonal to the vectors taken before and to their partners (-conj z2; conj z1); one left
// with less than half its norm squared was the partner of one taken and is passed over.
// The taken vectors, normalized, into R (d x wanted, ld d), their columns into taken.
int pairRepresentatives(int d, const Cplx* Z, int first, int step, int count, int wanted, Cplx* R, int* taken) {
    const int q = d / 2;
    int kept = 0;
    for (int t = 0; t < count && kept < wanted; ++t) {
        const int j = first + t * step;
        Cplx* z = R + at(0, kept, d);
        std::copy_n(Z + at(0, j, d), d, z);
        for (int c = 0; c < kept; ++c) {
            const Cplx* u = R + at(0, c, d);
            Cplx dot = 0.0, partner = 0.0;
            for (int i = 0; i < d; ++i) dot += std::conj(u[i]) * z[i];
            for (int i = 0; i < d; ++i) z[i] -= u[i] * dot;
            for (int i = 0; i < q; ++i) partner += -u[q + i] * z[i] + u[i] * z[q + i];
            for (int i = 0; i < q; ++i) {
                z[i] -= -std::conj(u[q + i]) * partner;
                z[q + i] -= std::conj(u[i]) * partner;
            }
        }
        double norm = 0.0;
        for (int i = 0; i < d; ++i) norm += std::norm(z[i]);
        if (norm < 0.5) continue;
        const double inverse = 1.0 / std::sqrt(norm);
        for (int i = 0; i < d; ++i) z[i] *= inverse;
        taken[kept++] = j;
    }
    return kept;
}

// The T-closed counterpart of orthonormalizeOnce: the k columns of Q become orthonormal
// together with their partners T Q, dependent pairs dropped; HQ follows. Returns the pairs kept.
int orthonormalizePairsOnce(int n, int k, Cplx* Q, Cplx* HQ, LobpcgScratch& s, bool& wellConditioned) {
    wellConditioned = true;
    if (k == 0) return 0;
    const int d = 2 * k;
    Cplx* A = s.coef.data();
    Cplx* C = A + std::size_t(k) * std::size_t(k);
    pairProducts(n, k, Q, Q, A, C, s);
    Cplx* M = s.gram.data();
    pairMatrix(k, A, C, M);
    double* scale = s.scale.data();
    for (int j = 0; j < k; ++j) {
        const double a = A[at(j, j, k)].real();
        scale[j] = scale[k + j] = a > 0.0 && std::isfinite(a) ? 1.0 / std::sqrt(a) : 0.0;
    }
    for (int c = 0; c < d; ++c)
        for (int r = c; r < d; ++r) M[at(r, c, d)] *= scale[r] * scale[c];
    double* lambda = s.ritz.data();
    if (!smallEigen(d, M, lambda, s)) return 0;
    const double largest = lambda[d - 1];
    int independent = 0;
    while (independent < d && lambda[d - 1 - independent] > dependence * largest) ++independent;
    Cplx* R = s.small.data();
    int taken[64];
    assert(k <= 64);
    const int kept = pairRepresentatives(d, M, d - 1, -1, independent, k, R, taken);
    wellConditioned = kept == k && lambda[0] > 1.0e-2 * largest;
    for (int t = 0; t < kept; ++t) {
        const double inverseRoot = 1.0 / std::sqrt(lambda[taken[t]]);
        for (int r = 0; r < d; ++r) R[at(r, t, d)] *= scale[r] * inverseRoot;
    }
    pairCombine(n, k, kept, Q, R, R + k, d, s.x.data(), false, s);
    std::copy_n(s.x.begin(), std::size_t(n) * std::size_t(kept), Q);
    if (HQ) {
        pairCombine(n, k, kept, HQ, R, R + k, d, s.x.data(), false, s);
        std::copy_n(s.x.begin(), std::size_t(n) * std::size_t(kept), HQ);
    }
    return kept;
}

int orthonormalizePairs(int n, int k, Cplx* Q, Cplx* HQ, LobpcgScratch& s) {
    bool wellConditioned = true;
    const int kept = orthonormalizePairsOnce(n, k, Q, HQ, s, wellConditioned);
    if (wellConditioned) return kept;
    return orthonormalizePairsOnce(n, kept, Q, HQ, s, wellConditioned);
}

// Q -= X F - T (X E) with F = X^H Q and E = X^H T Q: Q orthogonal to X and T X (since
// (T x)^H q = -conj(x^H T q)); for the last `known` columns HQ -= HX F - T (HX E).
void projectOutPairs(int n, int m, const Cplx* X, const Cplx* HX, int k, Cplx* Q, Cplx* HQ, int known,
                     LobpcgScratch& s) {
    Cplx* F = s.coef.data();
    Cplx* E = F + std::size_t(m) * std::size_t(k);
    adjoint(n, m, k, X, Q, F, m);
    timeReversed(n, k, Q, s.turned.data());
    adjoint(n, m, k, X, s.turned.data(), E, m);
    // pairCombine adds X Z1 + T (X conj Z2): Z1 = -F and Z2 = conj E.
    for (std::size_t i = 0; i < std::size_t(m) * std::size_t(k); ++i) {
        F[i] = -F[i];
        E[i] = std::conj(E[i]);
    }
    pairCombine(n, m, k, X, F, E, m, Q, true, s);
    if (known > 0) pairCombine(n, m, known, HX, F + at(0, k - known, m), E + at(0, k - known, m), m,
                               HQ + at(0, k - known, n), true, s);
}

// Rayleigh-Ritz over the T-closed span of V (n x q) with HV = H V: the `wanted` lowest pairs,
// one representative each, their coefficients (2q x wanted, ld 2q) into s.gram and their
// levels into theta. False when the small eigenproblem fails.
bool pairRayleighRitz(int n, int q, const Cplx* V, const Cplx* HV, int wanted, double* theta, LobpcgScratch& s) {
    const int d = 2 * q;
    Cplx* P = s.coef.data();
    Cplx* B = P + std::size_t(q) * std::size_t(q);
    pairProducts(n, q, V, HV, P, B, s);
    for (int c = 0; c < q; ++c)
        for (int r = c; r < q; ++r) P[at(r, c, q)] = 0.5 * (P[at(r, c, q)] + std::conj(P[at(c, r, q)]));
    Cplx* G = s.small.data();
    pairMatrix(q, P, B, G);
    double* ritz = s.ritz.data();
    if (!smallEigen(d, G, ritz, s)) return false;
    int taken[64];
    assert(wanted <= 64);
    if (pairRepresentatives(d, G, 0, 1, d, wanted, s.gram.data(), taken) < wanted) return false;
    for (int t = 0; t < wanted; ++t) theta[t] = ritz[taken[t]];
    return true;
}

// The T-closed search spaces of lobpcgKramersLowest: V = [X, W, P] and HV = H V in the scratch's
// S columns, m columns each, one vector of each pair.
struct PairSpace {
    int n, m;
    Cplx *V, *HV, *S, *HS;
    LobpcgScratch& s;

    void projectOut(int width, int known) { projectOutPairs(n, m, V, HV, width, S, HS, known, s); }
    int orthonormalize(int width) { return orthonormalizePairs(n, width, S, HS, s); }
    bool rayleighRitz(int k) {
        if (!pairRayleighRitz(n, m + k, V, HV, m, s.theta.data(), s)) return false;
        update(k);
        return true;
    }
    // X (and HX) from the Rayleigh-Ritz coefficients over [X, S_k] in s.gram; the S part is
    // the next search direction P, kept after W.
    void update(int k) {
        const std::size_t nm = std::size_t(n) * std::size_t(m);
        const int q = m + k, d = 2 * q;
        const Cplx* Z = s.gram.data();
        Cplx* Xn = s.x.data();
        Cplx* HXn = s.hx.data();
        if (k > 0) {
            pairCombine(n, k, m, S, Z + m, Z + q + m, d, Xn + nm, false, s);
            pairCombine(n, k, m, HS, Z + m, Z + q + m, d, HXn + nm, false, s);
        }
        pairCombine(n, m, m, V, Z, Z + q, d, Xn, false, s);
        pairCombine(n, m, m, HV, Z, Z + q, d, HXn, false, s);
        for (std::size_t i = 0; i < nm; ++i) {
            V[i] = k > 0 ? Xn[i] + Xn[nm + i] : Xn[i];
            HV[i] = k > 0 ? HXn[i] + HXn[nm + i] : HXn[i];
        }
        if (k > 0) {
            std::copy_n(Xn + nm, nm, V + at(0, 2 * m, n));
            std::copy_n(HXn + nm, nm, HV + at(0, 2 * m, n));
        }
    }
};

}  // namespace

LobpcgOutcome lobpcgKramersLowest(int n, int m, BlockProduct product, void* context, const LobpcgTolerance& tolerance,
                                  int maxIterations, std::span<Cplx> vectors, std::span<double> values,
                                  LobpcgScratch& s) {
    assert(n == s.order && n % 2 == 0 && m >= 1 && 2 * m <= s.maxBlock && 6 * m <= n);
    assert(vectors.size() >= std::size_t(n) * std::size_t(m) && values.size() >= std::size_t(2 * m));
    assert(s.turned.size() >= std::size_t(n) * std::size_t(3 * m));
    LobpcgOutcome out;
    PairSpace space{n, m, s.s.data(), s.hs.data(), s.s.data() + at(0, m, n), s.hs.data() + at(0, m, n), s};
    Cplx* X = space.V;
    Cplx* HX = space.HV;
    const std::size_t nm = std::size_t(n) * std::size_t(m);
    // A pair's two levels share one residual: the tolerance counts pairs here.
    const LobpcgTolerance perPair{tolerance.leading, (tolerance.leadingColumns + 1) / 2, tolerance.rest};

    std::copy_n(vectors.begin(), nm, X);
    if (orthonormalizePairs(n, m, X, nullptr, s) < m) return out;
    product(context, m, X, HX);
    out.iterations = 1;
    if (!pairRayleighRitz(n, m, X, HX, m, s.theta.data(), s)) return out;
    space.update(0);
    if (!iterate(n, m, product, context, perPair, maxIterations, X, HX, space.S, space.HS, s, space, out)) return out;
    std::copy_n(X, nm, vectors.begin());
    for (int p = 0; p < m; ++p) values[std::size_t(2 * p)] = values[std::size_t(2 * p + 1)] = s.theta[std::size_t(p)];
    return out;
}

LobpcgOutcome lobpcgLowest(int n, int b, BlockProduct product, void* context, const LobpcgTolerance& tolerance,
                           int maxIterations, std::span<Cplx> vectors, std::span<double> values, LobpcgScratch& s) {
    return lowest<Cplx>(n, b, product, context, tolerance, maxIterations, vectors, values, s);
}

LobpcgOutcome lobpcgLowest(int n, int b, RealBlockProduct product, void* context, const LobpcgTolerance& tolerance,
                           int maxIterations, std::span<double> vectors, std::span<double> values,
                           RealLobpcgScratch& s) {
    return lowest<double>(n, b, product, context, tolerance, maxIterations, vectors, values, s);
}

}  // namespace clusmin
