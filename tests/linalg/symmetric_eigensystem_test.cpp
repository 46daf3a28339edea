/*
 * Tests the real Jacobi solver at two levels: DJACOBI directly, for its rotation count, output
 * order, capacity limit and messages, and symmetricEigensystem on 3x3 matrices whose spectrum is
 * known by construction. DJACOBI works in place on the matrix it is given, while
 * symmetricEigensystem has to leave its input unchanged. A RecordingSink takes the place of the
 * console and keeps lines and pauses, so that a normal solve can be shown to print nothing.
 */
#include "linalg/symmetric_eigensystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <vector>

#include "support/recording_sink.h"

namespace clusmin {
namespace {

TEST(DJACOBI, DiagonalInputNeedsNoRotation) {
    RealMatrix a = makeRealMatrix(3);
    a(1, 1) = 4.0;
    a(2, 2) = -1.0;
    a(3, 3) = 2.0;
    RealMatrix v = makeRealMatrix(3);
    std::vector<double> d(3);
    // Starts at -1 so that the 0 expected below proves DJACOBI wrote the count.
    int nrot = -1;
    testing::RecordingSink console;
    DJACOBI(a, 3, d, v, nrot, console.sink());
    EXPECT_EQ(nrot, 0);
    // The values keep the order of the diagonal, unsorted, and are exact because no rotation
    // touches them.
    EXPECT_EQ(d, (std::vector<double>{4.0, -1.0, 2.0}));
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j) EXPECT_EQ(v(j, k), j == k ? 1.0 : 0.0);
    EXPECT_TRUE(console.lines.empty());
}

TEST(DJACOBI, TwoByTwoNeedsOneRotation) {
    RealMatrix a = makeRealMatrix(2);
    a(1, 1) = a(2, 2) = a(1, 2) = a(2, 1) = 1.0;
    RealMatrix v = makeRealMatrix(2);
    std::vector<double> d(2);
    int nrot = 0;
    testing::RecordingSink console;
    DJACOBI(a, 2, d, v, nrot, console.sink());
    EXPECT_EQ(nrot, 1);
    // Equal diagonal entries give a rotation by 45 degrees with tangent 1, so the values 1 - 1 = 0
    // and 1 + 1 = 2 come out without rounding.
    EXPECT_EQ(d, (std::vector<double>{0.0, 2.0}));
    const double r = 1.0 / std::sqrt(2.0);
    EXPECT_NEAR(std::abs(v(1, 1)), r, 1e-15);
    EXPECT_NEAR(v(1, 1) + v(2, 1), 0.0, 1e-15);  // (1, -1) / sqrt 2 up to sign
    EXPECT_NEAR(std::abs(v(1, 2)), r, 1e-15);
    EXPECT_NEAR(v(1, 2) - v(2, 2), 0.0, 1e-15);  // (1, 1) / sqrt 2 up to sign
    EXPECT_EQ(a(2, 1), 1.0);  // only the upper triangle is destroyed
}

TEST(DJACOBI, OrderAboveCapacityReportsAndPausesBeforeRefusing) {
    // The storage has order 1 although a far larger order is passed, so the refusal must come
    // before any element beyond it is touched.
    RealMatrix a = makeRealMatrix(1), v = makeRealMatrix(1);
    std::vector<double> d{7.0};
    int nrot = 0;
    testing::RecordingSink console;
    EXPECT_FALSE(DJACOBI(a, jacobiCapacity + 1, d, v, nrot, console.sink()));
    EXPECT_EQ(console.lines, std::vector<std::string>{"DJACOBI ERROR: matrix dimension too high!"});
    EXPECT_EQ(console.pauses, 1);
    EXPECT_EQ(d[0], 7.0);
}

TEST(DJACOBI, CapacityOrderIsAccepted) {
    RealMatrix a = makeRealMatrix(jacobiCapacity), v = makeRealMatrix(jacobiCapacity);
    for (int k = 1; k <= jacobiCapacity; ++k) a(k, k) = k;
    // The only coupling is between the first and last rows. One rotation removes it and creates no
    // other, hence the single rotation expected.
    a(1, jacobiCapacity) = a(jacobiCapacity, 1) = 0.5;
    std::vector<double> d(static_cast<std::size_t>(jacobiCapacity));
    int nrot = 0;
    testing::RecordingSink console;
    DJACOBI(a, jacobiCapacity, d, v, nrot, console.sink());
    EXPECT_EQ(nrot, 1);
    EXPECT_TRUE(console.lines.empty());
    // A rotation preserves the sum of the two diagonal entries it mixes, here 1 and
    // jacobiCapacity.
    EXPECT_NEAR(d[0] + d[std::size_t(jacobiCapacity - 1)], 1.0 + jacobiCapacity, 1e-12);
}

// R diag(lambda) R^T with R a rotation about a random axis.
struct InertiaLike {
    RealMatrix a = makeRealMatrix(3);
    std::vector<double> lambda;
};

InertiaLike rotatedDiagonal(std::mt19937_64& random, std::vector<double> lambda) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    double x = u(random), y = u(random), z = u(random);
    const double norm = std::sqrt(x * x + y * y + z * z);
    // The rotation formula below needs a unit axis; otherwise R would not be orthogonal and the
    // matrix would not have lambda as its spectrum.
    x /= norm;
    y /= norm;
    z /= norm;
    const double angle = std::numbers::pi * u(random);
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    const double R[3][3] = {{t * x * x + c, t * x * y - s * z, t * x * z + s * y},
                            {t * x * y + s * z, t * y * y + c, t * y * z - s * x},
                            {t * x * z - s * y, t * y * z + s * x, t * z * z + c}};
    InertiaLike m;
    m.lambda = lambda;
    for (int r = 0; r < 3; ++r)
        for (int q = 0; q < 3; ++q) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += R[r][k] * lambda[std::size_t(k)] * R[q][k];
            m.a(r + 1, q + 1) = sum;
        }
    // The two triangles multiply the same factors in a different order and may differ in the last
    // bit, so one is copied onto the other for exact symmetry.
    for (int r = 1; r <= 3; ++r)
        for (int q = 1; q < r; ++q) m.a(q, r) = m.a(r, q);
    return m;
}

TEST(SymmetricEigensystem, RecoversKnownEigenpairsAndKeepsTheInput) {
    std::mt19937_64 random(17);
    // Distinct values, a repeated one, and a set with a zero and a negative value.
    const std::vector<std::vector<double>> spectra = {{1.0, 2.0, 3.0}, {5.0, 5.0, 1.0}, {0.0, -2.0, 7.5}};
    for (const auto& spectrum : spectra)
        for (int trial = 0; trial < 5; ++trial) {
            const InertiaLike m = rotatedDiagonal(random, spectrum);
            const RealMatrix before = m.a;
            RealMatrix v = makeRealMatrix(5);  // leading dimension above the order
            std::vector<double> d(3);
            testing::RecordingSink console;
            symmetricEigensystem(3, m.a, d, v, console.sink());
            EXPECT_EQ(m.a.a, before.a);
            // Sorting is done on copies, because d[k - 1] must stay matched with column k of v for
            // the checks below.
            std::vector<double> sorted = d, expected = spectrum;
            std::sort(sorted.begin(), sorted.end());
            std::sort(expected.begin(), expected.end());
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(sorted[std::size_t(k)], expected[std::size_t(k)], 1e-13);
            for (int k = 1; k <= 3; ++k) {
                for (int j = 1; j <= 3; ++j) {
                    // One loop builds both sums: j is a row for A v_k and a column for the dot
                    // product. For the repeated value 5 the vectors are not unique, so these
                    // relations are tested, not the vectors themselves.
                    double av = 0.0, dot = 0.0;
                    for (int i = 1; i <= 3; ++i) {
                        av += m.a(j, i) * v(i, k);
                        dot += v(i, j) * v(i, k);
                    }
                    EXPECT_NEAR(av, d[std::size_t(k - 1)] * v(j, k), 1e-13);
                    EXPECT_NEAR(dot, j == k ? 1.0 : 0.0, 1e-14);
                }
            }
            EXPECT_TRUE(console.lines.empty());
        }
}

}  // namespace
}  // namespace clusmin
