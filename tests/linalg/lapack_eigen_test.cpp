/*
 * Checks the LAPACK-backed eigensolvers against a Jacobi solver and against the defining equations
 * of an eigensystem. The accuracy tests draw matrices from a fixed seed, take the full Jacobi
 * spectrum as reference, and pass what the solver returns to expectEigenpairs, which tests values,
 * residual and orthonormality. Real problems are widened to complex storage first, so one set of
 * checks serves both kinds. A scratch sized for the largest order is reused from call to call, so
 * state left behind by one solve would disturb the next. Matrix indices start at 1, vector indices
 * at 0.
 */
#include "linalg/lapack_eigen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "linalg/hermitian_eigenvalues.h"
#include "linalg/hermitian_jacobi.h"
#include "linalg/matrix_samples.h"

namespace clusmin {
namespace {

using testing::randomHermitian;
using testing::randomSymmetric;

// Eigenvalue errors and residuals grow with the matrix, so they are held to this times the
// spectral radius; orthonormalityError has no scale and is held to it directly.
constexpr double tolerance = 1e-12;  // relative to the spectral radius

// Callers compare the result by position, so they rely on hermitianJacobi giving the values in the
// same ascending order as LAPACK. The vectors are computed and dropped.
std::vector<double> jacobiEigenvalues(const ComplexMatrix& A, int n) {
    EigenScratch scratch = makeEigenScratch(n);
    std::vector<double> w(static_cast<std::size_t>(n));
    ComplexMatrix V = makeComplexMatrix(n);
    hermitianJacobi(n, A, w, V, scratch);
    return w;
}

// Both triangles are copied, since residual reads A in full. It also widens eigenvector matrices,
// where columns beyond the requested range are carried along but not checked.
ComplexMatrix asComplex(const RealMatrix& B, int n) {
    ComplexMatrix A = makeComplexMatrix(n);
    for (int c = 1; c <= n; ++c)
        for (int r = 1; r <= n; ++r) A(r, c) = Complex{B(r, c), 0.0};
    return A;
}

// The modulus matters because the largest one may belong to a negative value: {-3, 1} gives 3. An
// empty list gives 0.
double spectralRadius(const std::vector<double>& w) {
    double m = 0.0;
    for (double v : w) m = std::max(m, std::fabs(v));
    return m;
}

// Largest modulus of A v_k - w_k v_k over columns k = 1..m; A in full storage.
double residual(const ComplexMatrix& A, int n, const std::vector<double>& w, const ComplexMatrix& V, int m) {
    double worst = 0.0;
    for (int k = 1; k <= m; ++k)
        for (int j = 1; j <= n; ++j) {
            // The sum starts at -w_k v_k and the loop adds row j of A v_k, so an exact pair ends
            // at zero.
            double re = -w[std::size_t(k - 1)] * V(j, k).re, im = -w[std::size_t(k - 1)] * V(j, k).im;
            for (int i = 1; i <= n; ++i) {
                re += A(j, i).re * V(i, k).re - A(j, i).im * V(i, k).im;
                im += A(j, i).re * V(i, k).im + A(j, i).im * V(i, k).re;
            }
            worst = std::max(worst, std::hypot(re, im));
        }
    return worst;
}

// Largest modulus of V^H V - I over the first m columns.
double orthonormalityError(const ComplexMatrix& V, int n, int m) {
    double worst = 0.0;
    for (int k = 1; k <= m; ++k)
        for (int j = 1; j <= m; ++j) {
            // Starting at -1 on the diagonal subtracts the identity, so both kinds of entry should
            // end at zero.
            double re = j == k ? -1.0 : 0.0, im = 0.0;
            for (int i = 1; i <= n; ++i) {
                // The first factor is conjugated, hence the plus sign here and the minus sign in
                // the imaginary part.
                re += V(i, j).re * V(i, k).re + V(i, j).im * V(i, k).im;
                im += V(i, j).re * V(i, k).im - V(i, j).im * V(i, k).re;
            }
            worst = std::max(worst, std::hypot(re, im));
        }
    return worst;
}

// Checks eigenpairs il..iu (w, columns of V) against the reference spectrum of A.
void expectEigenpairs(const ComplexMatrix& A, int n, const std::vector<double>& reference, int il, int iu,
                      const std::vector<double>& w, const ComplexMatrix& V) {
    // w and V are numbered from the start of the range, the reference from the lowest level. For
    // 20..40, m is 21 and w[0] is compared with reference[19].
    const int m = iu - il + 1;
    const double scale = spectralRadius(reference);
    for (int k = 0; k < m; ++k)
        EXPECT_NEAR(w[std::size_t(k)], reference[std::size_t(il - 1 + k)], tolerance * scale) << "eigenvalue " << il + k;
    EXPECT_LE(residual(A, n, w, V, m), tolerance * scale);
    // A zero column or a repeated one would pass the residual test, so this check is needed beside
    // it.
    EXPECT_LE(orthonormalityError(V, n, m), tolerance);
}

TEST(LapackEigen, HermitianSpectrumMatchesJacobi) {
    std::mt19937_64 random(71);
    LapackScratch scratch = makeLapackScratch(60, true);
    for (int n : {1, 2, 6, 30, 60}) {
        SCOPED_TRACE(n);
        const ComplexMatrix A = randomHermitian(random, n);
        const ComplexMatrix copy = A;
        const std::vector<double> reference = jacobiEigenvalues(A, n);

        std::vector<double> values(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
        ComplexMatrix V = makeComplexMatrix(n);
        // Values alone and values with vectors are asked for separately, and both results must
        // match the reference.
        ASSERT_TRUE(lapackHermitianEigenvalues(n, A, values, scratch));
        ASSERT_TRUE(lapackHermitianEigenvalues(n, A, w, scratch, &V));

        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(values[std::size_t(k)], reference[std::size_t(k)], tolerance * spectralRadius(reference));
        expectEigenpairs(A, n, reference, 1, n, w, V);
        // The three-iterator std::equal below reads as many elements from the copy as A holds, so
        // the sizes are compared too. The match is exact, without a tolerance.
        EXPECT_EQ(A.a.size(), copy.a.size());
        EXPECT_TRUE(std::equal(A.a.begin(), A.a.end(), copy.a.begin(), [](Complex x, Complex y) {
            return x.re == y.re && x.im == y.im;
        })) << "input changed";
    }
}

// An order and an inclusive range of levels counted from 1, with 1 <= il <= iu <= n.
struct Range {
    int n, il, iu;
};
// Covers order 1, the lowest or highest level alone, a single inner level, a wide inner range and
// the top two.
constexpr Range ranges[] = {{1, 1, 1}, {6, 1, 1}, {6, 6, 6}, {30, 1, 2}, {30, 17, 17}, {60, 20, 40}, {60, 59, 60}};

TEST(LapackEigen, SelectedHermitianPairsMatchTheFullSpectrum) {
    std::mt19937_64 random(72);
    LapackScratch scratch = makeLapackScratch(60, true);  // also serves the smaller orders
    for (const Range& r : ranges) {
        SCOPED_TRACE(::testing::Message() << "n " << r.n << ", " << r.il << ".." << r.iu);
        const ComplexMatrix A = randomHermitian(random, r.n);
        // Only the selected values need room here, 21 for 20..40, while V keeps the full order and
        // has just its leading columns checked.
        std::vector<double> w(static_cast<std::size_t>(r.iu - r.il + 1));
        ComplexMatrix V = makeComplexMatrix(r.n);
        ASSERT_TRUE(lapackHermitianEigenpairs(r.n, A, r.il, r.iu, w, V, scratch));
        expectEigenpairs(A, r.n, jacobiEigenvalues(A, r.n), r.il, r.iu, w, V);
    }
}

TEST(LapackEigen, RealSymmetricPairsMatchJacobi) {
    std::mt19937_64 random(73);
    LapackScratch scratch = makeLapackScratch(60, false);
    for (const Range& r : ranges) {
        SCOPED_TRACE(::testing::Message() << "n " << r.n << ", " << r.il << ".." << r.iu);
        const RealMatrix B = randomSymmetric(random, r.n, 1.0);
        const RealMatrix copy = B;
        const ComplexMatrix A = asComplex(B, r.n);
        const std::vector<double> reference = jacobiEigenvalues(A, r.n);

        // Full length because the whole-spectrum call below reuses w; after the range call only
        // the first iu - il + 1 entries are checked.
        std::vector<double> w(static_cast<std::size_t>(r.n));
        RealMatrix Z = makeRealMatrix(r.n);
        ASSERT_TRUE(lapackSymmetricEigenpairs(r.n, B, r.il, r.iu, w, Z, scratch));
        expectEigenpairs(A, r.n, reference, r.il, r.iu, w, asComplex(Z, r.n));

        ASSERT_TRUE(lapackSymmetricEigenvalues(r.n, B, w, scratch, &Z));
        expectEigenpairs(A, r.n, reference, 1, r.n, w, asComplex(Z, r.n));

        std::vector<double> values(static_cast<std::size_t>(r.n));
        ASSERT_TRUE(lapackSymmetricEigenvalues(r.n, B, values, scratch));
        double trace = 0.0, sum = 0.0;
        for (int k = 1; k <= r.n; ++k) {
            trace += B(k, k);
            sum += values[std::size_t(k - 1)];
            EXPECT_NEAR(values[std::size_t(k - 1)], reference[std::size_t(k - 1)], tolerance * spectralRadius(reference));
        }
        // The eigenvalues of a matrix sum to its trace, a check that does not depend on the Jacobi
        // reference. The bound grows with n because n values are added.
        EXPECT_NEAR(sum, trace, tolerance * r.n);
        EXPECT_EQ(B.a, copy.a) << "input changed";
    }
}

// [[A, B], [-conj(B), conj(A)]] with A Hermitian and B antisymmetric commutes with time
// reversal, so every level is a Kramers pair, as in the Hamiltonian with spin-orbit coupling.
ComplexMatrix kramersMatrix(std::mt19937_64& random, int h) {
    const ComplexMatrix A = randomHermitian(random, h);
    // The diagonal of B is never assigned, so antisymmetry relies on makeComplexMatrix returning
    // zeros. With it, -conj(B) equals B^H and H is Hermitian.
    ComplexMatrix B = makeComplexMatrix(h);
    for (int c = 1; c <= h; ++c)
        for (int r = c + 1; r <= h; ++r) {
            // Braces evaluate left to right, so the real part is drawn before the imaginary one
            // and the sequence of draws is fixed.
            B(r, c) = Complex{testing::uniform(random, -1.0, 1.0), testing::uniform(random, -1.0, 1.0)};
            B(c, r) = Complex{-B(r, c).re, -B(r, c).im};
        }
    ComplexMatrix H = makeComplexMatrix(2 * h);
    for (int c = 1; c <= h; ++c)
        for (int r = 1; r <= h; ++r) {
            H(r, c) = A(r, c);
            H(h + r, h + c) = Complex{A(r, c).re, -A(r, c).im};
            H(r, h + c) = B(r, c);
            H(h + r, c) = Complex{-B(r, c).re, B(r, c).im};
        }
    return H;
}

TEST(LapackEigen, KramersPairsComeOutDegenerateAndOrthonormal) {
    std::mt19937_64 random(74);
    LapackScratch scratch = makeLapackScratch(78, true);
    // With h = 1, B is zero and H is a multiple of the identity. Each h is odd, so level h is the
    // first of its pair: for h = 3 the pairs are 1-2, 3-4 and 5-6, and the range h..h below cuts
    // through the middle one.
    for (int h : {1, 3, 39}) {
        const int n = 2 * h;
        SCOPED_TRACE(n);
        const ComplexMatrix H = kramersMatrix(random, h);
        const std::vector<double> reference = jacobiEigenvalues(H, n);
        const double scale = spectralRadius(reference);

        std::vector<double> w(static_cast<std::size_t>(n));
        ComplexMatrix V = makeComplexMatrix(n);
        ASSERT_TRUE(lapackHermitianEigenvalues(n, H, w, scratch, &V));
        expectEigenpairs(H, n, reference, 1, n, w, V);
        // Ascending order puts the two partners next to each other, at even k and k + 1.
        for (int k = 0; k < n; k += 2) EXPECT_NEAR(w[std::size_t(k)], w[std::size_t(k + 1)], tolerance * scale);

        // The lowest level alone, and one partner of a middle pair: any vector of the pair will do,
        // so only the residual and the norm can be checked.
        ASSERT_TRUE(lapackHermitianEigenpairs(n, H, 1, 2, w, V, scratch));
        expectEigenpairs(H, n, reference, 1, 2, w, V);
        ASSERT_TRUE(lapackHermitianEigenpairs(n, H, h, h, w, V, scratch));
        expectEigenpairs(H, n, reference, h, h, w, V);
    }
}

TEST(LapackEigen, NonFiniteInputIsRefused) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int row, col;
        double re, im;
    };
    // Each bad value sits on or below the diagonal. LAPACK's Hermitian routines take the diagonal
    // as real, so the last case, an infinite imaginary part there, has to be noticed before the
    // matrix reaches them.
    const Case cases[] = {{1, 1, std::nan(""), 0.0}, {4, 2, inf, 0.0}, {6, 6, -inf, 0.0},
                          {5, 3, 0.5, std::nan("")}, {2, 2, 0.5, inf}};
    const int n = 6;
    std::mt19937_64 random(75);
    LapackScratch complexScratch = makeLapackScratch(n, true);
    LapackScratch realScratch = makeLapackScratch(n, false);
    std::vector<double> w(static_cast<std::size_t>(n));
    ComplexMatrix V = makeComplexMatrix(n);
    RealMatrix Z = makeRealMatrix(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.row << "," << c.col << ") = " << c.re << " + " << c.im << "i");
        ComplexMatrix A = randomHermitian(random, n);
        // The mirrored element stays finite, so a refusal depends on the lower triangle being
        // examined.
        A(c.row, c.col) = Complex{c.re, c.im};
        EXPECT_FALSE(lapackHermitianEigenpairs(n, A, 1, 1, w, V, complexScratch));
        EXPECT_FALSE(lapackHermitianEigenvalues(n, A, w, complexScratch));
        // A real matrix cannot hold a bad imaginary part. Without this condition the last two
        // cases would plant a harmless 0.5 and the solve would rightly succeed.
        if (std::isfinite(c.im)) {
            RealMatrix B = randomSymmetric(random, n, 1.0);
            B(c.row, c.col) = c.re;
            EXPECT_FALSE(lapackSymmetricEigenpairs(n, B, 1, 2, w, Z, realScratch));
            EXPECT_FALSE(lapackSymmetricEigenvalues(n, B, w, realScratch, &Z));
        }
    }
    // A refusal leaves the scratch fit for the next matrix.
    const ComplexMatrix A = randomHermitian(random, n);
    ASSERT_TRUE(lapackHermitianEigenpairs(n, A, 1, 1, w, V, complexScratch));
    expectEigenpairs(A, n, jacobiEigenvalues(A, n), 1, 1, w, V);
}

}  // namespace
}  // namespace clusmin
