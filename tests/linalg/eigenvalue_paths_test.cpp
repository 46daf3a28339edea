// The production eigenvalue path must reproduce the reference transcription bit for bit,
// including the "too many iterations" lines, on every kind of matrix the shortcuts treat
// differently.
#include "linalg/hermitian_eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/matrix_samples.h"
#include "support/recording_sink.h"

namespace clusmin {
namespace {

class EigenvaluePaths : public ::testing::Test {
protected:
    // Returns the number of diagnostic lines, which must be equal on both paths.
    int expectSameBits(const ComplexMatrix& A, int n) {
        EigenScratch reference = makeEigenScratch(n);
        std::vector<double> expected(static_cast<std::size_t>(n)), actual(static_cast<std::size_t>(n));
        testing::RecordingSink expectedConsole, actualConsole;
        hermitianEigenvaluesLiteral(n, A, expected, reference, expectedConsole.sink());
        hermitianEigenvalues(n, A, actual, scratchFor(n), actualConsole.sink());
        EXPECT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(double) * std::size_t(n)), 0)
            << "matrix " << checked << ", n = " << n;
        EXPECT_EQ(actualConsole.lines, expectedConsole.lines) << "matrix " << checked;
        ++checked;
        return int(expectedConsole.lines.size());
    }
    int expectSameBitsForBlock(const RealMatrix& B, int h) { return expectSameBits(testing::twoSpinBlocks(B, h), 2 * h); }

    // One scratch, larger than needed and reused, so stale contents and a leading dimension
    // above the order would show.
    EigenScratch& scratchFor(int n) {
        if (shared.capacity < n) shared = makeEigenScratch(n + 3);
        return shared;
    }

    EigenScratch shared;
    std::mt19937_64 random{20240601};
    int checked = 0;
};

TEST_F(EigenvaluePaths, RandomSpinBlocks) {
    for (int h : {1, 2, 3, 4, 5, 6, 9, 12, 18})
        for (int trial = 0; trial < 25; ++trial)
            for (double scale : {1.0, 0.01, 3.0e80}) expectSameBitsForBlock(testing::randomSymmetric(random, h, scale), h);
    for (int trial = 0; trial < 6; ++trial) expectSameBitsForBlock(testing::randomSymmetric(random, 39, 0.1), 39);
}

TEST_F(EigenvaluePaths, TridiagonalToeplitzBlocks) {
    // Equal diagonal elements make the first shift quotient exactly zero, where the sign of
    // the first off-diagonal element decides the shift.
    for (int h = 2; h <= 14; ++h)
        for (int trial = 0; trial < 6; ++trial) {
            const double alpha = trial == 0 ? 0.0 : testing::uniform(random, -2.0, 2.0);
            const double beta = trial == 1 ? 1.0 : testing::uniform(random, -1.0, 1.0);
            RealMatrix B = makeRealMatrix(h);
            for (int k = 1; k <= h; ++k) {
                B(k, k) = alpha;
                if (k > 1) B(k, k - 1) = B(k - 1, k) = beta;
            }
            expectSameBitsForBlock(B, h);
        }
}

TEST_F(EigenvaluePaths, KroneckerRepeatedBlocks) {
    // K (x) I and I (x) K repeat every eigenvalue of K; integer entries add exact cancellations
    // and exact zero eigenvalues.
    for (int trial = 0; trial < 40; ++trial) {
        const int k = 2 + trial % 4;
        const int copies = 2 + trial % 3;
        RealMatrix K = makeRealMatrix(k);
        for (int c = 1; c <= k; ++c)
            for (int r = c; r <= k; ++r)
                K(r, c) = K(c, r) = trial % 2 == 0 ? double(std::uniform_int_distribution<int>(-2, 2)(random))
                                                   : testing::uniform(random, -1.0, 1.0);
        const int h = k * copies;
        RealMatrix outer = makeRealMatrix(h), inner = makeRealMatrix(h);
        for (int i = 1; i <= copies; ++i)
            for (int r = 1; r <= k; ++r)
                for (int c = 1; c <= k; ++c) {
                    outer((r - 1) * copies + i, (c - 1) * copies + i) = K(r, c);
                    inner((i - 1) * k + r, (i - 1) * k + c) = K(r, c);
                }
        expectSameBitsForBlock(outer, h);
        expectSameBitsForBlock(inner, h);
    }
}

TEST_F(EigenvaluePaths, SlowQlBlocksRepeatTheDiagnosticPerBlock) {
    // Subnormal blocks that need more than 30 QL iterations. In the second one the offset
    // reduction of the second row changes d(1), so the lower blocks need their own QL run.
    const int units[2][3][3] = {{{30, -40, -2}, {-40, 75, -52}, {-2, -52, 48}},
                                {{-62, 44, 87}, {44, -50, -32}, {87, -32, -77}}};
    const int exponents[2] = {-1031, -1026};
    for (int s = 0; s < 2; ++s) {
        RealMatrix B = makeRealMatrix(3);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) B(r, c) = std::ldexp(double(units[s][r - 1][c - 1]), exponents[s]);
        EXPECT_EQ(expectSameBitsForBlock(B, 3), 4) << s;
        // Odd order: the general path on the same numbers.
        ComplexMatrix A = makeComplexMatrix(3);
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c) A(r, c) = Complex{B(r, c), 0.0};
        EXPECT_GT(expectSameBits(A, 3), 0) << s;
    }
}

TEST_F(EigenvaluePaths, NearDegenerateAndSparseBlocks) {
    for (int trial = 0; trial < 60; ++trial) {
        const int h = 3 + trial % 10;
        // Orthogonal Q from the real part of a unitary one is not orthogonal; build Q B0 Q^T
        // from Householder reflections instead.
        RealMatrix B = makeRealMatrix(h);
        for (int k = 1; k <= h; ++k) B(k, k) = 1.0 + (trial % 3 == 0 ? 0.0 : 1e-14 * (k % 3));
        std::vector<double> v(static_cast<std::size_t>(h));
        for (int reflection = 0; reflection < 2; ++reflection) {
            double norm = 0.0;
            for (double& x : v) {
                x = testing::uniform(random, -1.0, 1.0);
                norm += x * x;
            }
            // B = P B P with P = I - 2 v v^T / |v|^2
            RealMatrix P = makeRealMatrix(h), T = makeRealMatrix(h);
            for (int r = 1; r <= h; ++r)
                for (int c = 1; c <= h; ++c)
                    P(r, c) = (r == c ? 1.0 : 0.0) - 2.0 * v[std::size_t(r - 1)] * v[std::size_t(c - 1)] / norm;
            for (int r = 1; r <= h; ++r)
                for (int c = 1; c <= h; ++c) {
                    double sum = 0.0;
                    for (int k = 1; k <= h; ++k) sum += P(r, k) * B(k, c);
                    T(r, c) = sum;
                }
            for (int r = 1; r <= h; ++r)
                for (int c = 1; c <= r; ++c) {
                    double sum = 0.0;
                    for (int k = 1; k <= h; ++k) sum += T(r, k) * P(k, c);
                    B(r, c) = B(c, r) = sum;
                }
        }
        expectSameBitsForBlock(B, h);

        RealMatrix S = makeRealMatrix(h);
        for (int c = 1; c <= h; ++c)
            for (int r = c; r <= h; ++r)
                if (testing::uniform(random, 0.0, 1.0) < 0.25)
                    S(r, c) = S(c, r) = trial % 2 == 0 ? testing::uniform(random, -1.0, 1.0) : 1.0;
        expectSameBitsForBlock(S, h);
    }
}

TEST_F(EigenvaluePaths, GeneralHermitianMatrices) {
    for (int n = 1; n <= 16; ++n)
        for (int trial = 0; trial < 4; ++trial) expectSameBits(testing::randomHermitian(random, n), n);
    for (int trial = 0; trial < 3; ++trial) expectSameBits(testing::randomHermitian(random, 78), 78);
}

TEST_F(EigenvaluePaths, AlmostSpinBlockMatricesTakeTheGeneralPath) {
    for (int trial = 0; trial < 8; ++trial) {
        const int h = 3 + trial;
        const RealMatrix B = testing::randomSymmetric(random, h, 1.0);
        ComplexMatrix A = testing::twoSpinBlocks(B, h);

        ComplexMatrix coupled = A;  // a spin-orbit-like coupling element
        coupled(h + 2, 1) = Complex{0.0, 1e-3};
        testing::completeHermitian(coupled, 2 * h);
        expectSameBits(coupled, 2 * h);

        ComplexMatrix unequal = A;  // the spin blocks differ in one bit
        unequal(2 * h, h + 1).re = std::nextafter(unequal(2 * h, h + 1).re, 2.0);
        testing::completeHermitian(unequal, 2 * h);
        expectSameBits(unequal, 2 * h);

        RealMatrix withNegativeZero = B;  // -0 in both spin blocks
        withNegativeZero(h, 1) = -0.0;
        expectSameBitsForBlock(withNegativeZero, h);

        RealMatrix huge = B;  // large enough for the reduction to overflow
        huge(1, 1) = 1e200;
        expectSameBitsForBlock(huge, h);

        ComplexMatrix zeroSigns = A;  // -0 imaginary and coupling parts are still zeros
        for (int c = 1; c <= h; ++c)
            for (int r = h + 1; r <= 2 * h; ++r) zeroSigns(r, c) = Complex{-0.0, -0.0};
        expectSameBits(zeroSigns, 2 * h);
    }
}

}  // namespace
}  // namespace clusmin
