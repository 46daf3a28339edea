/*
 * Checks the eigenvalue solvers and the steps beneath them against spectra known in advance, the
 * trace or std::sort. The parameterized tests run once through hermitianEigenvaluesLiteral and
 * once through hermitianEigenvalues, so both must meet the same expectations. After them,
 * symmetricEigenvalues, householderTridiagonalize followed by TQLI, safeHypot and
 * shellSortAscending are tested directly. A recording sink collects the diagnostic lines, so a
 * test can demand silence or one exact message.
 */
#include "linalg/hermitian_eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/matrix_samples.h"
#include "support/recording_sink.h"

namespace clusmin {
namespace {

using Solver = void (*)(int, const ComplexMatrix&, std::span<double>, EigenScratch&, const DiagnosticSink&);

struct SolverCase {
    const char* name;
    Solver solve;
};

class HermitianEigenvaluesTest : public ::testing::TestWithParam<SolverCase> {
protected:
    std::vector<double> eigenvalues(const ComplexMatrix& A, int n) {
        EigenScratch scratch = makeEigenScratch(n);
        // A place the solver leaves unwritten stays NaN, which fails both the exact and the
        // EXPECT_NEAR comparisons.
        std::vector<double> w(std::size_t(n), std::numeric_limits<double>::quiet_NaN());
        GetParam().solve(n, A, w, scratch, console.sink());
        return w;
    }
    testing::RecordingSink console;
};

TEST_P(HermitianEigenvaluesTest, OneByOneGivesItsElement) {
    ComplexMatrix A = makeComplexMatrix(1);
    A(1, 1) = Complex{-0.375, 0.0};
    EXPECT_EQ(eigenvalues(A, 1), std::vector<double>{-0.375});
    EXPECT_TRUE(console.lines.empty());
}

TEST_P(HermitianEigenvaluesTest, RealDiagonalGivesItsDiagonalSorted) {
    const std::vector<std::vector<double>> diagonals = {
        {3.0, -1.0, 2.0, -1.0, 0.5},              // odd order, a repeated value
        {2.5, -4.0, 0.25, 2.5, -4.0, 0.25},       // two equal spin blocks
        {1.0, 1.0, 1.0, 1.0},
    };
    for (const auto& diagonal : diagonals) {
        const int n = int(diagonal.size());
        ComplexMatrix A = makeComplexMatrix(n);
        for (int k = 1; k <= n; ++k) A(k, k) = Complex{diagonal[std::size_t(k - 1)], 0.0};
        std::vector<double> expected = diagonal;
        std::sort(expected.begin(), expected.end());
        // Exact equality is meant: a matrix that is already diagonal must pass through without
        // rounding, and repeated values must all come back.
        EXPECT_EQ(eigenvalues(A, n), expected);
    }
}

// The trace is 2 and the determinant 1 - |i|^2 = 0, so the eigenvalues are 0 and 2. A solver that
// dropped the imaginary parts would return 1 twice.
TEST_P(HermitianEigenvaluesTest, TwoByTwoWithImaginaryCouplingGivesZeroAndTwo) {
    ComplexMatrix A = makeComplexMatrix(2);
    A(1, 1) = Complex{1.0, 0.0};
    A(2, 2) = Complex{1.0, 0.0};
    A(1, 2) = Complex{0.0, 1.0};
    A(2, 1) = Complex{0.0, -1.0};
    const std::vector<double> w = eigenvalues(A, 2);
    EXPECT_NEAR(w[0], 0.0, 1e-15);
    EXPECT_NEAR(w[1], 2.0, 1e-15);
}

TEST_P(HermitianEigenvaluesTest, KnownSpectrumIsReturnedWithMultiplicities) {
    std::mt19937_64 random(11);
    const std::vector<double> lambda = {2.0, -1.0, 3.0, 2.0, -1.0, 0.5, 2.0};
    // The random unitary factor turns the list into a full matrix whose spectrum is still known up
    // to rounding. In order it reads -1, -1, 0.5, 2, 2, 2, 3.
    const ComplexMatrix A = testing::withSpectrum(testing::randomUnitary(random, 7), lambda);
    const std::vector<double> w = eigenvalues(A, 7);
    std::vector<double> expected = lambda;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(w.size(), expected.size());
    for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(w[k], expected[k], 1e-13) << k;
}

// The eigenvalues of a matrix add up to its trace, which gives a check on random matrices whose
// spectrum is not known.
TEST_P(HermitianEigenvaluesTest, AscendingAndSummingToTheTrace) {
    std::mt19937_64 random(5);
    for (int n : {5, 12}) {
        const ComplexMatrix A = testing::randomHermitian(random, n);
        const std::vector<double> w = eigenvalues(A, n);
        double trace = 0.0;
        for (int k = 1; k <= n; ++k) trace += A(k, k).re;
        EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), trace, 1e-13);
    }
}

// The last argument names each instance after its solver in the test output. GoogleTest takes only
// letters, digits and underscores there, so a new SolverCase needs such a name.
INSTANTIATE_TEST_SUITE_P(Paths, HermitianEigenvaluesTest,
                         ::testing::Values(SolverCase{"Reference", hermitianEigenvaluesLiteral},
                                           SolverCase{"Production", hermitianEigenvalues}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// Second-difference matrix: eigenvalues 2 - 2 cos(k pi / (m + 1)).
RealMatrix secondDifference(int m) {
    // Sets only the diagonal and the elements just below it; the matching upper elements are left
    // out on purpose for a solver that reads the lower triangle.
    RealMatrix a = makeRealMatrix(m);
    for (int k = 1; k <= m; ++k) {
        a(k, k) = 2.0;
        if (k > 1) a(k, k - 1) = -1.0;
    }
    return a;
}

TEST(SymmetricEigenvalues, ReadsOnlyTheLowerTriangleAndKeepsTheInput) {
    constexpr int m = 9;
    RealMatrix a = secondDifference(m);
    // The true eigenvalues lie between 0 and 4, so reading any of these values, 2000 to 9000,
    // would throw the result far off.
    for (int k = 2; k <= m; ++k) a(k - 1, k) = 1.0e3 * k;  // never read
    const RealMatrix before = a;
    // The scratch is made for 5 while the matrix has order 9, so symmetricEigenvalues must cope
    // with a scratch made for about half its order. The next test does the same with 2 and 4.
    EigenScratch scratch = makeEigenScratch(5);
    std::vector<double> d(m);
    testing::RecordingSink console;
    symmetricEigenvalues(m, a, d, scratch, console.sink());
    EXPECT_EQ(a.a, before.a);
    // The solver does not sort. The formula below rises with k, because the cosine falls between 0
    // and pi, so sorted values pair up with k: k = 5 gives 2 - 2 cos(pi / 2) = 2.
    std::sort(d.begin(), d.end());
    for (int k = 1; k <= m; ++k)
        EXPECT_NEAR(d[std::size_t(k - 1)], 2.0 - 2.0 * std::cos(k * std::numbers::pi / (m + 1)), 1e-14) << k;
    EXPECT_TRUE(console.lines.empty());
}

TEST(SymmetricEigenvalues, LeavesTheQlOrder) {
    // Diagonal input converges at once, so the values come back where they stood.
    RealMatrix a = makeRealMatrix(4);
    // Sorting would give -2, 0.5, 3, 7, so the exact comparison fails if a sort is ever added to
    // symmetricEigenvalues.
    const std::vector<double> diagonal = {3.0, -2.0, 7.0, 0.5};
    for (int k = 1; k <= 4; ++k) a(k, k) = diagonal[std::size_t(k - 1)];
    EigenScratch scratch = makeEigenScratch(2);
    std::vector<double> d(4);
    testing::RecordingSink console;
    symmetricEigenvalues(4, a, d, scratch, console.sink());
    EXPECT_EQ(d, diagonal);
}

// Integer multiples of 2^-1031: in the subnormal range the convergence test only passes on an
// exact zero, and this matrix needs 37 QL iterations for its first eigenvalue.
RealMatrix slowQlMatrix() {
    const int units[3][3] = {{30, -40, -2}, {-40, 75, -52}, {-2, -52, 48}};
    RealMatrix a = makeRealMatrix(3);
    // ldexp is exact here: the smallest subnormal is 2^-1074, so small integers times 2^-1031 keep
    // all their bits.
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 3; ++c) a(r, c) = std::ldexp(double(units[r - 1][c - 1]), -1031);
    return a;
}

TEST(TQLI, ReportsAnEigenvalueThatNeedsMoreThanThirtyIterationsOnce) {
    RealMatrix a = slowQlMatrix();
    std::vector<double> d(3), e(3);
    // This has to run first, since TQLI works on the diagonal d and the off-diagonal e that it
    // fills. The first row has no left neighbour, hence e[0] is zero.
    householderTridiagonalize(a, 3, d, e);
    EXPECT_EQ(e[0], 0.0);
    testing::RecordingSink console;
    TQLI(d, e, 3, console.sink());
    EXPECT_EQ(console.lines, std::vector<std::string>{"too many iterations in TQLI"});
    // The reduction and the QL rotations preserve the trace, so even after the message the values
    // must add up to 30 + 75 + 48 = 153 units, within one unit of 2^-1031.
    EXPECT_NEAR(d[0] + d[1] + d[2], std::ldexp(30.0 + 75.0 + 48.0, -1031), std::ldexp(1.0, -1031));
}

TEST(SafeHypot, AvoidsOverflowAndUnderflow) {
    struct Case { double a, b, expected; };
    // Squaring 3e300 would overflow and squaring 3e-300 would give zero, so the plain square root
    // of a sum of squares fails the last two cases.
    const Case cases[] = {
        {3.0, 4.0, 5.0}, {-4.0, 3.0, 5.0}, {0.0, 0.0, 0.0}, {0.0, -2.0, 2.0}, {-2.0, 0.0, 2.0},
        {3e300, 4e300, 5e300}, {3e-300, 4e-300, 5e-300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
        // The tolerance scales with the expected value, so the case with two zeros must give
        // exactly zero.
        EXPECT_NEAR(safeHypot(c.a, c.b), c.expected, 4 * std::numeric_limits<double>::epsilon() * c.expected);
    }
}

TEST(ShellSortAscending, SortsTheFirstMValuesInPlace) {
    struct Case { int m; std::vector<double> input, expected; };
    // Values past the first m must stay where they are: with m = 3 the trailing 0.0 remains last
    // although it is the smallest.
    const Case cases[] = {
        {0, {2.0, 1.0}, {2.0, 1.0}},
        {1, {2.0, 1.0}, {2.0, 1.0}},
        {2, {2.0, 1.0}, {1.0, 2.0}},
        {3, {1.0, 2.0, 3.0, 0.0}, {1.0, 2.0, 3.0, 0.0}},
        {5, {5.0, 4.0, 3.0, 2.0, 1.0}, {1.0, 2.0, 3.0, 4.0, 5.0}},
        {6, {1.0, -1.0, 1.0, -1.0, 0.0, 1.0}, {-1.0, -1.0, 0.0, 1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        std::vector<double> v = c.input;
        shellSortAscending(c.m, v);
        EXPECT_EQ(v, c.expected) << "m = " << c.m;
    }
}

TEST(ShellSortAscending, AgreesWithStdSortOnLongInputs) {
    std::mt19937_64 random(3);
    for (int m : {13, 40, 41, 200}) {
        std::vector<double> v(static_cast<std::size_t>(m));
        // Only 41 different values can occur, so the input of length 200 is certain to hold
        // duplicates.
        for (double& x : v) x = double(std::uniform_int_distribution<int>(-20, 20)(random));
        std::vector<double> expected = v;
        std::sort(expected.begin(), expected.end());
        shellSortAscending(m, v);
        EXPECT_EQ(v, expected) << m;
    }
}

TEST(ShellSortAscending, MovesOnlyStrictlyGreaterValues) {
    // +0 and -0 compare equal, so their signs show where equal values end up: the pass with
    // increment 4 moves the +0 of place 5 to the front, the final pass keeps equal neighbours.
    std::vector<double> v = {1.0, 0.0, -0.0, -1.0, 0.0, -0.0};
    shellSortAscending(6, v);
    // After the first pass the order is +0, +0, -0, -1, 1, -0. The final pass takes -1 to the
    // front and the last -0 to just before 1, behind its equals, which gives these signs.
    const std::vector<bool> negative = {true, false, false, true, true, false};
    ASSERT_EQ(v, (std::vector<double>{-1.0, 0.0, 0.0, 0.0, 0.0, 1.0}));
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_EQ(std::signbit(v[k]), negative[k]) << k;
}

}  // namespace
}  // namespace clusmin
