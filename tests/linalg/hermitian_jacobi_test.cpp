/*
 * Checks hermitianJacobi, which delivers eigenvalues together with eigenvectors, and
 * sortEigenpairs, which orders such pairs. The jacobi helper runs one solve; residual then
 * measures how well A V matches V diag(w), and unitarityError how far the columns are from
 * orthonormal. Random matrices are also compared with hermitianEigenvalues. The closing test gives
 * NaN to hermitianJacobi and to both eigenvalue-only solvers.
 */
#include "linalg/hermitian_jacobi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "linalg/hermitian_eigenvalues.h"
#include "linalg/matrix_samples.h"
#include "support/recording_sink.h"

namespace clusmin {
namespace {

// w[k - 1] belongs to column k of V. V may be larger than the problem, in which case only its
// leading n by n part holds eigenvectors.
struct Eigenpairs {
    std::vector<double> w;
    ComplexMatrix V;
};

// ldv is the order V is allocated with and must be at least n. Passing more than n shows whether
// the solver steps through V by V's own leading dimension.
Eigenpairs jacobi(const ComplexMatrix& A, int n, int ldv) {
    EigenScratch scratch = makeEigenScratch(n);
    Eigenpairs result{std::vector<double>(std::size_t(n)), makeComplexMatrix(ldv)};
    hermitianJacobi(n, A, result.w, result.V, scratch);
    return result;
}

// columnOf[k - 1] is the row that holds the 1 in column k, that is, the original index of the k-th
// eigenvalue after sorting.
void expectPermutedIdentity(const ComplexMatrix& V, int n, const std::vector<int>& columnOf) {
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            EXPECT_EQ(V(j, k).re, j == columnOf[std::size_t(k - 1)] ? 1.0 : 0.0) << j << "," << k;
            EXPECT_EQ(V(j, k).im, 0.0);
        }
}

// Largest modulus of A V - V diag(w). The rotation angle comes from t = (1 - ap) / 2, which
// loses digits when a pivot is small against its diagonal gap; the last rotations therefore
// leave up to about 1e-7 of their pivot behind, while the eigenvalues stay accurate.
constexpr double residualTolerance = 1e-6;
double residual(const ComplexMatrix& A, const Eigenpairs& e, int n) {
    double worst = 0.0;
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            // Starting from -w V(j, k) and adding row j of A times column k leaves one element of
            // A V - V diag(w) in re and im.
            double re = -e.w[std::size_t(k - 1)] * e.V(j, k).re;
            double im = -e.w[std::size_t(k - 1)] * e.V(j, k).im;
            for (int i = 1; i <= n; ++i) {
                re += A(j, i).re * e.V(i, k).re - A(j, i).im * e.V(i, k).im;
                im += A(j, i).re * e.V(i, k).im + A(j, i).im * e.V(i, k).re;
            }
            worst = std::max(worst, std::hypot(re, im));
        }
    return worst;
}

// Largest modulus of V^H V - I.
double unitarityError(const ComplexMatrix& V, int n) {
    double worst = 0.0;
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            // Starting at -1 on the diagonal subtracts the identity, so orthonormal columns bring
            // each sum to about zero. The first factor is conjugated in the terms below.
            double re = j == k ? -1.0 : 0.0, im = 0.0;
            for (int i = 1; i <= n; ++i) {
                re += V(i, j).re * V(i, k).re + V(i, j).im * V(i, k).im;
                im += V(i, j).re * V(i, k).im - V(i, j).im * V(i, k).re;
            }
            worst = std::max(worst, std::hypot(re, im));
        }
    return worst;
}

TEST(HermitianJacobi, OneByOne) {
    ComplexMatrix A = makeComplexMatrix(1);
    A(1, 1) = Complex{-2.5, 0.0};
    const Eigenpairs e = jacobi(A, 1, 1);
    EXPECT_EQ(e.w, std::vector<double>{-2.5});
    expectPermutedIdentity(e.V, 1, {1});
}

TEST(HermitianJacobi, NegligibleCouplingIsNotRotated) {
    // Off-diagonal moduli below 1e-12 leave the diagonal as it is; equal values keep the later
    // index in the lower place.
    ComplexMatrix A = makeComplexMatrix(4);
    const double diagonal[] = {2.0, 1.0, 3.0, 1.0};
    for (int k = 1; k <= 4; ++k) A(k, k) = Complex{diagonal[k - 1], 0.0};
    // The modulus is 5e-13 times the square root of 2, about 7.1e-13, and so just under the
    // threshold.
    A(2, 1) = Complex{5e-13, 5e-13};
    testing::completeHermitian(A, 4);
    const Eigenpairs e = jacobi(A, 4, 6);
    EXPECT_EQ(e.w, (std::vector<double>{1.0, 1.0, 2.0, 3.0}));
    // The diagonal 2, 1, 3, 1 sorts to the original places 4, 2, 1, 3: of the two ones, the later
    // place comes first.
    expectPermutedIdentity(e.V, 4, {4, 2, 1, 3});
}

TEST(HermitianJacobi, TwoByTwoWithImaginaryCoupling) {
    ComplexMatrix A = makeComplexMatrix(2);
    A(1, 1) = Complex{1.0, 0.0};
    A(2, 2) = Complex{1.0, 0.0};
    A(1, 2) = Complex{0.0, 1.0};
    A(2, 1) = Complex{0.0, -1.0};
    const Eigenpairs e = jacobi(A, 2, 2);
    EXPECT_NEAR(e.w[0], 0.0, 1e-15);
    EXPECT_NEAR(e.w[1], 2.0, 1e-15);
    // The diagonal elements are equal, so there is no gap for the pivot to be small against, and a
    // far tighter bound than residualTolerance holds.
    EXPECT_LT(residual(A, e, 2), 1e-15);
    EXPECT_LT(unitarityError(e.V, 2), 1e-15);
}

TEST(HermitianJacobi, DiagonalizesRandomHermitianMatrices) {
    std::mt19937_64 random(7);
    for (int n : {3, 12, 40}) {
        SCOPED_TRACE(n);
        const ComplexMatrix A = testing::randomHermitian(random, n);
        const ComplexMatrix untouched = A;
        const Eigenpairs e = jacobi(A, n, n + 2);
        // The whole storage is compared, so the solver must work on a copy and leave its input
        // unchanged.
        for (std::size_t k = 0; k < untouched.a.size(); ++k) {
            EXPECT_EQ(A.a[k].re, untouched.a[k].re);
            EXPECT_EQ(A.a[k].im, untouched.a[k].im);
        }
        EXPECT_TRUE(std::is_sorted(e.w.begin(), e.w.end()));
        EXPECT_LT(residual(A, e, n), residualTolerance);
        EXPECT_LT(unitarityError(e.V, n), 1e-12);

        // A second solver gives a spectrum to compare with, since that of a random matrix is not
        // known. The bound leaves room for the different rounding of the two methods.
        EigenScratch scratch = makeEigenScratch(n);
        std::vector<double> w(static_cast<std::size_t>(n));
        testing::RecordingSink console;
        hermitianEigenvalues(n, A, w, scratch, console.sink());
        for (int k = 0; k < n; ++k) EXPECT_NEAR(e.w[std::size_t(k)], w[std::size_t(k)], 1e-10) << k;
    }
}

TEST(HermitianJacobi, DegenerateSpectrum) {
    std::mt19937_64 random(9);
    const std::vector<double> lambda = {0.5, -1.0, 0.5, 0.5, -1.0, 2.0};
    const ComplexMatrix A = testing::withSpectrum(testing::randomUnitary(random, 6), lambda);
    const Eigenpairs e = jacobi(A, 6, 6);
    const std::vector<double> expected = {-1.0, -1.0, 0.5, 0.5, 0.5, 2.0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(e.w[std::size_t(k)], expected[std::size_t(k)], 1e-12) << k;
    // Within a repeated eigenvalue any orthonormal basis is valid, so the vectors are judged by
    // residual and unitarity, not by their elements.
    EXPECT_LT(residual(A, e, 6), residualTolerance);
    EXPECT_LT(unitarityError(e.V, 6), 1e-12);
}

TEST(SortEigenpairs, CarriesTheColumnsAndTakesTheLastOfEqualMinima) {
    constexpr int n = 4;
    std::vector<double> w = {3.0, 1.0, 2.0, 1.0};
    ComplexMatrix V = makeComplexMatrix(5);
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) V(j, k) = Complex{double(10 * k + j), double(-k)};
    sortEigenpairs(w, V, n);
    EXPECT_EQ(w, (std::vector<double>{1.0, 1.0, 2.0, 3.0}));
    // The last 1 in w, at place 4, is exchanged with the 3 at place 1; after that the values are
    // in order and columns 2 and 3 stay put.
    const int from[] = {4, 2, 3, 1};
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) {
            EXPECT_EQ(V(j, k).re, double(10 * from[k - 1] + j));
            EXPECT_EQ(V(j, k).im, double(-from[k - 1]));
        }
}

}  // namespace
}  // namespace clusmin

namespace clusmin {
namespace {

// NaN never converges: every solver must end and hand back NaN instead of iterating for ever.
TEST(EigenSolvers, EndOnNonFiniteInput) {
    const int n = 6;
    ComplexMatrix A = makeComplexMatrix(n);
    for (int k = 1; k <= n; ++k) A(k, k) = Complex{double(k), 0.0};
    A(4, 2) = Complex{std::numeric_limits<double>::quiet_NaN(), 0.0};
    // The element is real apart from the NaN, so a plain copy without conjugation keeps the two
    // places consistent.
    A(2, 4) = A(4, 2);
    EigenScratch scratch = makeEigenScratch(n);
    std::vector<double> w(n, 0.0);
    const DiagnosticSink none;
    hermitianEigenvalues(n, A, w, scratch, none);
    // One NaN coupling is enough to demand NaN in all six places, also for rows it does not touch
    // directly.
    for (const double x : w) EXPECT_TRUE(std::isnan(x));
    // Cleared before each further solver, so NaN left by the one before cannot pass for a result.
    std::fill(w.begin(), w.end(), 0.0);
    hermitianEigenvaluesLiteral(n, A, w, scratch, none);
    for (const double x : w) EXPECT_TRUE(std::isnan(x));
    std::fill(w.begin(), w.end(), 0.0);
    ComplexMatrix V = makeComplexMatrix(n);
    hermitianJacobi(n, A, w, V, scratch);
    for (const double x : w) EXPECT_TRUE(std::isnan(x));
}

}  // namespace
}  // namespace clusmin
