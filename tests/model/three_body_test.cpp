/*
 * Checks threeBodyTerm, its gradient and its sums over triples against closed forms, symmetry,
 * finite differences and direct addition. The term is cumulative: order n returns the
 * contributions of orders 1 to n together. Tests that depend on the sides alone write the distance
 * table through triangle(), while those that move atoms or need more than three build the cluster
 * from coordinates. Atoms are numbered from 1, result vectors from 0.
 */
#include "model/three_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cmath>

#include "model/model_test_support.h"

namespace clusmin {
namespace {

// Three atoms whose distance table holds the given sides exactly.
ClusterState triangle(double Rab, double Rac, double Rbc) {
    // Both halves of the symmetric table are written, so a side reads the same whichever atom is
    // named first.
    ClusterState c = makeClusterState(3);
    c.distanceTable(1, 2) = c.distanceTable(2, 1) = Rab;
    c.distanceTable(1, 3) = c.distanceTable(3, 1) = Rac;
    c.distanceTable(2, 3) = c.distanceTable(3, 2) = Rbc;
    return c;
}

// Equilateral: cos g = 1/2, cos 2g = -1/2, cos 3g = -1, cos 4g = -1/2, cos(g - g') = 1, so the
// three distinguished-atom brackets are 32.5 (DDQ), 71.5 (DQQ), 14.5 (DDO) and QQQ gives 464.25.
TEST(ThreeBody, EquilateralTriangleAtEveryOrder) {
    const ElementProfile& xe = xenonProfile();
    const double L = 7.0;
    const ClusterState c = triangle(L, L, L);
    // Each entry is a coefficient times a bracket over a power of L. The factor 3 counts the
    // choices of distinguished atom, equal here by symmetry; the first entry has 1 + 3 cos^3 g = 1
    // + 3/8 instead.
    const std::array<double, 5> perOrder = {
        xe.threeBodyZ[0] * (1 + 3.0 / 8) / std::pow(L, 9), xe.threeBodyZ[1] * 3 * 32.5 / std::pow(L, 11),
        xe.threeBodyZ[2] * 3 * 71.5 / std::pow(L, 13), xe.threeBodyZ[3] * 3 * 14.5 / std::pow(L, 13),
        xe.threeBodyZ[4] * 464.25 / std::pow(L, 15)};
    double expected = 0.0;
    for (int order = 1; order <= 5; ++order) {
        expected += perOrder[order - 1];
        EXPECT_NEAR(threeBodyTerm(xe, order, c, 1, 2, 3), expected, 1e-13 * expected) << "order " << order;
    }
    // The first order again in plain numbers: 1.375 is 1 + 3/8 and 40353607 is 7^9. This pins
    // xenon's first coefficient at 5529, which the loop above takes from the profile itself.
    EXPECT_NEAR(threeBodyTerm(xe, 1, c, 1, 2, 3), 5529.0 * 1.375 / 40353607.0, 1e-18);
}

TEST(ThreeBody, LinearTripleHasNegativeDipoleTerm) {
    // b in the middle: angle pi at b, 0 at a and c.
    const ClusterState c = triangle(4.5, 9.0, 4.5);
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        // The cosines at a, b and c are 1, -1 and 1, so 1 + 3 cos a cos b cos c = -2, over the
        // cube of the product of the sides.
        const double expected = p->threeBodyZ[0] * -2.0 / std::pow(4.5 * 9.0 * 4.5, 3);
        EXPECT_LT(threeBodyTerm(*p, 1, c, 1, 2, 3), 0.0);
        EXPECT_NEAR(threeBodyTerm(*p, 1, c, 1, 2, 3), expected, 1e-13 * std::fabs(expected)) << p->symbol;
    }
}

TEST(ThreeBody, EveryPermutationOfTheTripleGivesTheSameValue) {
    const ClusterState c = triangle(7.1, 8.3, 9.7);
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        for (int order = 1; order <= p->maxThreeBodyOrder; ++order) {
            SCOPED_TRACE(::testing::Message() << p->symbol << " order " << order);
            const double reference = threeBodyTerm(*p, order, c, 1, 2, 3);
            EXPECT_NE(reference, 0.0);
            // Must start sorted: next_permutation then visits the other five orderings and returns
            // false when it wraps round.
            std::array<int, 3> atoms{1, 2, 3};
            while (std::next_permutation(atoms.begin(), atoms.end()))
                EXPECT_NEAR(threeBodyTerm(*p, order, c, atoms[0], atoms[1], atoms[2]), reference,
                            1e-13 * std::fabs(reference));
        }
    }
}

TEST(ThreeBody, TheGradientOfEveryOrderMatchesDifferencesOfTheTerm) {
    // The triple dipole's written-out derivatives and the dual numbers of the higher orders,
    // against fourth-order central differences of the term in every coordinate.
    const std::vector<testing::Point> atoms{{0.0, 0.0, 0.0}, {7.3, 0.6, -0.4}, {2.1, 6.8, 1.1}};
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        for (int order = 1; order <= p->maxThreeBodyOrder; ++order) {
            SCOPED_TRACE(::testing::Message() << p->symbol << " order " << order);
            ClusterState c = testing::makeCluster(atoms);
            // The gradient holds three x components, then three y, then three z, so atom k and
            // axis q sit at q * 3 + k: the third atom's y is entry 5.
            std::vector<double> gradient(9, 0.0), pairSlopes(9);
            // No population on the triple: its weight is the total.
            addThreeBodyGradient(*p, order, c, std::vector<double>(3, 0.0), 0.75, pairSlopes, gradient);
            const double h = 1e-3;
            double scale = 0.0;
            // The tolerance below is scaled by the largest component, because a bound relative to
            // a component near zero would be too strict.
            for (double g : gradient) scale = std::max(scale, std::fabs(g));
            ASSERT_GT(scale, 0.0);
            for (int k = 0; k < 3; ++k)
                for (int q = 0; q < 3; ++q) {
                    const auto at = [&](double shift) {
                        std::vector<testing::Point> moved = atoms;
                        moved[std::size_t(k)][std::size_t(q)] += shift;
                        const ClusterState m = testing::makeCluster(moved);
                        return threeBodyTerm(*p, order, m, 1, 2, 3);
                    };
                    // This weighting cancels the h^2 error and leaves one of order h^4. The
                    // gradient was made with weight 0.75, hence that factor on the difference.
                    const double difference = (8.0 * (at(h) - at(-h)) - (at(2.0 * h) - at(-2.0 * h))) / (12.0 * h);
                    EXPECT_NEAR(gradient[std::size_t(q * 3 + k)], 0.75 * difference, 1e-9 * scale) << k << " " << q;
                }
        }
    }
}

TEST(ThreeBody, OrdersOutsideTheGasRangeGiveZero) {
    const ClusterState c = triangle(7.1, 8.3, 9.7);
    EXPECT_EQ(xenonProfile().maxThreeBodyOrder, 5);
    EXPECT_EQ(kryptonProfile().maxThreeBodyOrder, 3);
    // An order past the gas's maximum gives exactly zero, not the total up to the highest order it
    // has.
    EXPECT_EQ(threeBodyTerm(xenonProfile(), 0, c, 1, 2, 3), 0.0);
    EXPECT_EQ(threeBodyTerm(xenonProfile(), 6, c, 1, 2, 3), 0.0);
    EXPECT_EQ(threeBodyTerm(kryptonProfile(), 4, c, 1, 2, 3), 0.0);
    EXPECT_EQ(threeBodyTerm(argonProfile(), 5, c, 1, 2, 3), 0.0);
}

TEST(ThreeBody, SumRunsOverTheTriplesWithoutTheIon) {
    const ElementProfile& xe = xenonProfile();
    std::vector<double> sums(5);
    const auto sumsOf = [&](int order, const ClusterState& c) {
        threeBodySums(xe, order, c, sums);
        return sums;
    };
    const ClusterState three = triangle(7.1, 8.3, 9.7);
    const std::vector<double> ofThree = sumsOf(5, three);
    // Entry k - 1 leaves out the triples with atom k, and the only triple here contains all three
    // atoms.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(ofThree[std::size_t(k - 1)], 0.0);

    const ClusterState four = testing::makeCluster({{0.0, 0.0, 0.0}, {6.0, 0.5, 0.0}, {2.5, 5.5, 0.7}, {1.0, 2.0, 5.8}});
    const std::vector<double> ofFour = sumsOf(3, four);
    EXPECT_EQ(ofFour[0], threeBodyTerm(xe, 3, four, 2, 3, 4));
    EXPECT_EQ(ofFour[2], threeBodyTerm(xe, 3, four, 1, 2, 4));

    // Bit for bit the terms added in triple order.
    const ClusterState c = testing::makeCluster(testing::irregularCluster());
    ASSERT_EQ(atomCount(c), 5);
    const double expected = threeBodyTerm(xe, 4, c, 1, 3, 4) + threeBodyTerm(xe, 4, c, 1, 3, 5) +
                            threeBodyTerm(xe, 4, c, 1, 4, 5) + threeBodyTerm(xe, 4, c, 3, 4, 5);
    EXPECT_EQ(sumsOf(4, c)[1], expected);
    const std::vector<double> all = sumsOf(5, c);
    for (int k = 1; k <= 5; ++k) {
        // Four of the ten triples omit k. They are added in ascending order because rounding
        // depends on the order and the comparison is exact.
        double oneByOne = 0.0;
        for (int a = 1; a <= 3; ++a)
            for (int b = a + 1; b <= 4; ++b)
                for (int cc = b + 1; cc <= 5; ++cc)
                    if (a != k && b != k && cc != k) oneByOne = oneByOne + threeBodyTerm(xe, 5, c, a, b, cc);
        EXPECT_EQ(all[std::size_t(k - 1)], oneByOne) << k;
    }
}

}  // namespace
}  // namespace clusmin
