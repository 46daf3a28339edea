#include "linalg/lobpcg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "linalg/lapack_eigen.h"
#include "linalg/matrix.h"

namespace clusmin {
namespace {

using Cplx = std::complex<double>;

struct Dense {
    int n;
    std::vector<Cplx> a;   // column-major, full
};

void applyDense(void* context, int columns, const Cplx* X, Cplx* Y) {
    const Dense& d = *static_cast<const Dense*>(context);
    for (int j = 0; j < columns; ++j)
        for (int r = 0; r < d.n; ++r) {
            Cplx sum = 0.0;
            for (int k = 0; k < d.n; ++k) sum += d.a[std::size_t(r + k * d.n)] * X[std::size_t(k + j * d.n)];
            Y[std::size_t(r + j * d.n)] = sum;
        }
}

// A Hermitian matrix with a spread diagonal and weak couplings, as a cluster Hamiltonian has,
// and pairs of equal levels when `kramers`: the lowest ones degenerate in pairs.
Dense sample(int n, unsigned seed, bool kramers) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense d{n, std::vector<Cplx>(std::size_t(n) * std::size_t(n))};
    const int half = kramers ? n / 2 : n;
    // H = [[A, B], [-conj(B), conj(A)]] with A Hermitian, B antisymmetric: time-reversal symmetric.
    std::vector<Cplx> A(std::size_t(half) * half), B(std::size_t(half) * half);
    for (int c = 0; c < half; ++c)
        for (int r = c; r < half; ++r) {
            const Cplx v = r == c ? Cplx(0.3 * r / half + 0.05 * u(rng), 0.0) : Cplx(0.02 * u(rng), 0.02 * u(rng));
            A[std::size_t(r + c * half)] = v;
            A[std::size_t(c + r * half)] = std::conj(v);
            if (r != c) {
                const Cplx w(0.01 * u(rng), 0.01 * u(rng));
                B[std::size_t(r + c * half)] = w;
                B[std::size_t(c + r * half)] = -w;
            }
        }
    for (int c = 0; c < half; ++c)
        for (int r = 0; r < half; ++r) {
            d.a[std::size_t(r + c * n)] = A[std::size_t(r + c * half)];
            if (!kramers) continue;
            d.a[std::size_t(r + half + (c + half) * n)] = std::conj(A[std::size_t(r + c * half)]);
            d.a[std::size_t(r + (c + half) * n)] = B[std::size_t(r + c * half)];
            d.a[std::size_t(r + half + c * n)] = -std::conj(B[std::size_t(r + c * half)]);
        }
    return d;
}

std::vector<double> allLevels(const Dense& d) {
    ComplexMatrix m = makeComplexMatrix(d.n);
    for (int c = 0; c < d.n; ++c)
        for (int r = 0; r < d.n; ++r) m(r + 1, c + 1) = Complex{d.a[std::size_t(r + c * d.n)].real(), d.a[std::size_t(r + c * d.n)].imag()};
    LapackScratch s = makeLapackScratch(d.n, true);
    std::vector<double> w(std::size_t(d.n));
    EXPECT_TRUE(lapackHermitianEigenvalues(d.n, m, w, s));
    return w;
}

// The real parts of a Dense matrix as a real symmetric operator.
void applyDenseReal(void* context, int columns, const double* X, double* Y) {
    const Dense& d = *static_cast<const Dense*>(context);
    for (int j = 0; j < columns; ++j)
        for (int r = 0; r < d.n; ++r) {
            double sum = 0.0;
            for (int k = 0; k < d.n; ++k) sum += d.a[std::size_t(r + k * d.n)].real() * X[std::size_t(k + j * d.n)];
            Y[std::size_t(r + j * d.n)] = sum;
        }
}

// A solve from the start block x, and a warm one from its vectors after the diagonal of d
// moves a little, as a small step of the atoms moves it: both give LAPACK's lowest levels,
// the warm one in fewer products.
template <class T, class Scratch>
void solveColdThenWarm(Dense& d, BlockProductOf<T> apply, std::vector<T>& x, Scratch& s) {
    const int n = d.n, b = int(x.size()) / n;
    std::vector<double> w(static_cast<std::size_t>(b));
    const LobpcgTolerance tolerance{1e-11, 2, 1e-4};
    const LobpcgOutcome cold = lobpcgLowest(n, b, apply, &d, tolerance, 300, x, w, s);
    ASSERT_TRUE(cold.converged) << cold.iterations;
    std::vector<double> exact = allLevels(d);
    for (int k = 0; k < b; ++k) EXPECT_NEAR(w[std::size_t(k)], exact[std::size_t(k)], k < 2 ? 1e-13 : 1e-6);

    for (int r = 0; r < n; ++r) d.a[std::size_t(r + r * n)] += 1e-4 * std::sin(double(r));
    exact = allLevels(d);
    const LobpcgOutcome warm = lobpcgLowest(n, b, apply, &d, tolerance, 300, x, w, s);
    ASSERT_TRUE(warm.converged);
    EXPECT_LT(warm.iterations, cold.iterations);
    for (int k = 0; k < b; ++k) EXPECT_NEAR(w[std::size_t(k)], exact[std::size_t(k)], k < 2 ? 1e-13 : 1e-6);
}

// From a random start, and from the converged vectors of a slightly different matrix (the
// warm start), the lowest levels come out as LAPACK's; the warm start takes few products.
TEST(Lobpcg, FindsTheLowestLevelsFromARandomOrAWarmStart) {
    constexpr int n = 60, b = 4;
    for (const bool kramers : {false, true}) {
        SCOPED_TRACE(kramers ? "Kramers pairs" : "simple levels");
        Dense d = sample(n, 7, kramers);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<Cplx> x(n * b);
        for (Cplx& c : x) c = Cplx(u(rng), u(rng));
        LobpcgScratch s = makeLobpcgScratch(n, b);
        solveColdThenWarm<Cplx>(d, applyDense, x, s);
        // Orthonormal eigenvectors.
        for (int i = 0; i < b; ++i)
            for (int j = 0; j < b; ++j) {
                Cplx dot = 0.0;
                for (int r = 0; r < n; ++r) dot += std::conj(x[std::size_t(r + i * n)]) * x[std::size_t(r + j * n)];
                EXPECT_NEAR(std::abs(dot - Cplx(i == j ? 1.0 : 0.0)), 0.0, 1e-12);
            }
    }
}

// The Kramers solve keeps one vector of each pair: from a random start and from a warm one
// (after a time-reversal symmetric change of the diagonal) it gives LAPACK's lowest levels,
// each twice, and vectors that with their partners T x are orthonormal eigenvectors. A start
// of a vector and its own partner spans one pair only: refused.
TEST(Lobpcg, TheKramersSolveKeepsOneVectorOfEachPair) {
    constexpr int n = 60, m = 2;
    Dense d = sample(n, 7, true);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<Cplx> x(n * m), y(n * m), basis(n * 2 * m);
    for (Cplx& c : x) c = Cplx(u(rng), u(rng));
    std::vector<double> w(2 * m);
    LobpcgScratch s = makeLobpcgScratch(n, 2 * m);
    const LobpcgTolerance tolerance{1e-11, 2, 1e-4};
    const auto check = [&](const LobpcgOutcome& outcome) {
        ASSERT_TRUE(outcome.converged) << outcome.iterations;
        const std::vector<double> exact = allLevels(d);
        for (int k = 0; k < 2 * m; ++k)
            EXPECT_NEAR(w[std::size_t(k)], exact[std::size_t(k)], k < 2 ? 1e-13 : 1e-6) << k;
        timeReversed(n, m, x.data(), y.data());
        std::copy(x.begin(), x.end(), basis.begin());
        std::copy(y.begin(), y.end(), basis.begin() + n * m);
        for (int i = 0; i < 2 * m; ++i)
            for (int j = 0; j < 2 * m; ++j) {
                Cplx dot = 0.0;
                for (int r = 0; r < n; ++r)
                    dot += std::conj(basis[std::size_t(r + i * n)]) * basis[std::size_t(r + j * n)];
                EXPECT_NEAR(std::abs(dot - Cplx(i == j ? 1.0 : 0.0)), 0.0, 1e-12) << i << " " << j;
            }
        std::vector<Cplx> hb(basis.size());
        applyDense(&d, 2 * m, basis.data(), hb.data());
        for (int r = 0; r < n; ++r) {
            // The selected pair's residual, for the vector and its partner alike.
            EXPECT_LT(std::abs(hb[std::size_t(r)] - w[0] * basis[std::size_t(r)]), 1e-11);
            EXPECT_LT(std::abs(hb[std::size_t(r + m * n)] - w[0] * basis[std::size_t(r + m * n)]), 1e-11);
        }
    };
    const LobpcgOutcome cold = lobpcgKramersLowest(n, m, applyDense, &d, tolerance, 300, x, w, s);
    check(cold);
    for (int r = 0; r < n / 2; ++r) {
        d.a[std::size_t(r + r * n)] += 1e-4 * std::sin(double(r));
        d.a[std::size_t(r + n / 2 + (r + n / 2) * n)] += 1e-4 * std::sin(double(r));
    }
    const LobpcgOutcome warm = lobpcgKramersLowest(n, m, applyDense, &d, tolerance, 300, x, w, s);
    check(warm);
    EXPECT_LT(warm.iterations, cold.iterations);

    std::vector<Cplx> own(n * m);
    std::copy_n(x.begin(), n, own.begin());
    timeReversed(n, 1, x.data(), own.data() + n);
    EXPECT_FALSE(lobpcgKramersLowest(n, m, applyDense, &d, tolerance, 300, own, w, s).converged);
}

// The real solve on a real symmetric matrix: LAPACK's levels from a random start, fewer
// products from a warm one.
TEST(Lobpcg, TheRealSolveFindsTheLowestLevelsOfASymmetricMatrix) {
    constexpr int n = 60, b = 4;
    Dense d = sample(n, 13, false);
    for (Cplx& v : d.a) v = Cplx(v.real(), 0.0);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n * b);
    for (double& v : x) v = u(rng);
    RealLobpcgScratch s = makeRealLobpcgScratch(n, b);
    solveColdThenWarm<double>(d, applyDenseReal, x, s);
}

// A start block without full rank cannot span the wanted levels: no answer rather than a
// wrong one. So does a cap on the products too low to converge.
TEST(Lobpcg, ReportsWhatItCannotSolve) {
    constexpr int n = 60, b = 4;
    Dense d = sample(n, 11, true);
    std::vector<Cplx> x(n * b, Cplx(1.0, 0.5));
    std::vector<double> w(b);
    LobpcgScratch s = makeLobpcgScratch(n, b);
    EXPECT_FALSE(lobpcgLowest(n, b, applyDense, &d, {1e-11, b, 1e-11}, 300, x, w, s).converged);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (Cplx& c : x) c = Cplx(u(rng), u(rng));
    const LobpcgOutcome capped = lobpcgLowest(n, b, applyDense, &d, {1e-11, b, 1e-11}, 3, x, w, s);
    EXPECT_FALSE(capped.converged);
    EXPECT_LE(capped.iterations, 3);
}

}  // namespace
}  // namespace clusmin
