/*
 * Checks the interaction of the dipoles that an ion k induces on two neutral atoms i and j, from
 * single terms up to gradients and Hessians. The first tests pin idIdTerm to closed forms,
 * symmetry and damping limits, and idIdSum to its terms. The last two take idIdTermDerivatives as
 * the reference for the dipole form, accumulated through forEveryTerm. There the order of calls
 * matters: the damping table is filled for the cluster first, then the dipoles, then the sums and
 * gradient that read them. Atoms count from 1, the plain vectors from 0.
 */
#include "model/induced_dipole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "model/model_test_support.h"

namespace clusmin {
namespace {

using testing::makeCluster;

// One third rounded to single precision, then widened to double. The 1e-13 check below can tell it
// from an exact 1/3 where damping is strong, so the digits matter.
constexpr double oneThirdSingle = 0.3333333432674408;

// Ion in the middle of i - k - j: both induced dipoles point away from it and repel,
// E - 3 I J / R_ij^2 = -a^2 + 3 a^2 = 2 a^2 over P^3 = (2 a^3)^3.
TEST(InducedDipole, LinearArrangementWithTheIonInTheMiddleRepels) {
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        for (const double a : {4.5, 7.0, 12.0}) {
            SCOPED_TRACE(::testing::Message() << p->symbol << " a = " << a);
            const ClusterState c = makeCluster({{-a, 0.3, 0.2}, {0.0, 0.3, 0.2}, {a, 0.3, 0.2}});
            const double expected = p->alphaSquared / (4 * std::pow(a, 7));
            EXPECT_NEAR(idIdTerm(*p, false, c, 2, 1, 3), expected, 1e-14 * expected);
        }
    }
}

TEST(InducedDipole, TermIsSymmetricInTheTwoNeutralAtoms) {
    const ClusterState c = makeCluster(testing::irregularCluster());
    for (const bool damping : {false, true}) {
        for (int k = 1; k <= 5; ++k)
            for (int i = 1; i <= 5; ++i)
                for (int j = i + 1; j <= 5; ++j) {
                    // The ion is not one of its own neutral partners: of the 10 pairs i < j among
                    // five atoms, 6 remain for each k.
                    if (i == k || j == k) continue;
                    const double t = idIdTerm(xenonProfile(), damping, c, k, i, j);
                    // Swapping i and j may change the order of rounding, so the two values are
                    // compared within a relative tolerance, not bit for bit.
                    EXPECT_NEAR(idIdTerm(xenonProfile(), damping, c, k, j, i), t, 1e-13 * std::fabs(t));
                }
    }
}

TEST(InducedDipole, DampingScalesEqualIonDistancesByTheCommonFactor) {
    for (const ElementProfile* p : {&xenonProfile(), &argonProfile()}) {
        ASSERT_TRUE(p->dampingSupported);
        const double rho = p->dampingLength;
        for (const double R : {4.0, 8.0, 40.0}) {
            SCOPED_TRACE(::testing::Message() << p->symbol << " R = " << R);
            // Atoms i and j on a circle of radius R around the ion k, 100 degrees apart.
            const double angle = 100.0 * 3.141592653589793 / 180.0;
            // The ion is listed second, hence k = 2 with i = 1 and j = 3 in the calls below.
            const ClusterState c =
                makeCluster({{R, 0.0, 0.0}, {0.0, 0.0, 0.0}, {R * std::cos(angle), R * std::sin(angle), 0.0}});
            const double undamped = idIdTerm(*p, false, c, 2, 1, 3);
            const double damped = idIdTerm(*p, true, c, 2, 1, 3);
            // Both ion distances equal R, which gives the exponent its factor 2. At R = rho the
            // term would shrink to 2^(-2/3), about 0.63 of its undamped value.
            const double factor = std::pow(1 + std::pow(rho / R, 12), -2 * oneThirdSingle);
            EXPECT_NEAR(damped, undamped * factor, 1e-13 * std::fabs(undamped));
            // Far from the ion the damping must fade out: at R = 10 rho the factor differs from 1
            // by only about 7e-13.
            if (R > 5 * rho) {
                EXPECT_NEAR(damped, undamped, 1e-9 * std::fabs(undamped));
            }
            // Close to the ion it must suppress the term: at R = 0.7 rho the factor is about
            // 73^(-2/3) = 0.057, already below the 0.1 asked for, and it falls further as R
            // shrinks.
            if (R < 0.7 * rho) {
                EXPECT_LT(std::fabs(damped), 0.1 * std::fabs(undamped));
            }
        }
    }
}

// Equality is exact here: for this gas the switch may not change even the rounding of a sum.
TEST(InducedDipole, KryptonIgnoresTheDampingSwitch) {
    const ClusterState c = makeCluster(testing::irregularCluster());
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(idIdSum(kryptonProfile(), true, c, k), idIdSum(kryptonProfile(), false, c, k));
}

TEST(InducedDipole, SumRunsOverThePairsWithoutTheIon) {
    const ElementProfile& xe = xenonProfile();
    // With two atoms, an ion leaves one neutral and so no pair; the sum must be exactly zero,
    // damped or not.
    const ClusterState two = makeCluster({{0.0, 0.0, 0.0}, {6.0, 0.0, 0.0}});
    EXPECT_EQ(idIdSum(xe, false, two, 1), 0.0);
    EXPECT_EQ(idIdSum(xe, true, two, 2), 0.0);

    const ClusterState three = makeCluster({{0.0, 0.0, 0.0}, {6.0, 0.5, 0.0}, {2.5, 5.5, 0.7}});
    EXPECT_EQ(idIdSum(xe, true, three, 1), idIdTerm(xe, true, three, 1, 2, 3));
    EXPECT_EQ(idIdSum(xe, true, three, 2), idIdTerm(xe, true, three, 2, 1, 3));
    EXPECT_EQ(idIdSum(xe, true, three, 3), idIdTerm(xe, true, three, 3, 1, 2));

    const ClusterState c = makeCluster(testing::irregularCluster());
    const double expected = idIdTerm(xe, false, c, 3, 1, 2) + idIdTerm(xe, false, c, 3, 1, 4) +
                            idIdTerm(xe, false, c, 3, 1, 5) + idIdTerm(xe, false, c, 3, 2, 4) +
                            idIdTerm(xe, false, c, 3, 2, 5) + idIdTerm(xe, false, c, 3, 4, 5);
    // Exact equality also fixes the order of addition, i outside and j inside, both ascending.
    // Adding the same six terms in another order could change the last bits and fail here.
    EXPECT_EQ(idIdSum(xe, false, c, 3), expected);
    // The damping table changes no bit of the sum.
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        IdIdDamping table;
        // The table depends on the gas and the cluster, so it is refilled for each gas before the
        // sums read it.
        updateIdIdDamping(*p, true, c, table);
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(idIdSum(*p, true, c, k, &table), idIdSum(*p, true, c, k)) << p->symbol;
    }
}

// check(profile, damping, table) for every gas with and without damping, the table at c.
// add(k, atoms, derivatives) for every term (k, i, j), i < j, of the sums, atoms {k, i, j}.
template <class Add>
void forEveryTerm(const ElementProfile& p, bool damping, const ClusterState& c, Add add) {
    const int N = atomCount(c);
    for (int k = 1; k <= N; ++k)
        for (int i = 1; i < N; ++i)
            for (int j = i + 1; j <= N; ++j) {
                if (i == k || j == k) continue;
                // Slot m names the atom that gradient entries 3 * m to 3 * m + 2 belong to, so the
                // order must match the arguments k, i, j of the call below.
                const int atoms[3] = {k, i, j};
                add(k, atoms, idIdTermDerivatives(p, damping, c, k, i, j));
            }
}

// Fills a new table for each combination, also with damping off, so a check can pass it on without
// a case of its own. The trace stays in scope during the check, so a failure inside it names the
// gas.
template <class Check>
void forEveryGasAndDamping(const ClusterState& c, Check check) {
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        for (const bool damping : {false, true}) {
            SCOPED_TRACE(::testing::Message() << p->symbol << (damping ? " damped" : ""));
            IdIdDamping table;
            updateIdIdDamping(*p, damping, c, table);
            check(*p, damping, table);
        }
    }
}

TEST(InducedDipole, TheDipoleFormGivesEverySumAndTheGradientOfTheirWeightedTotal) {
    // The fast engine's form against the terms one at a time: the sums against idIdSum, the
    // gradient against the dual-number gradients of the terms, with uneven weights on every atom
    // as the hole populations give them.
    const ClusterState c = makeCluster(testing::irregularCluster());
    const int N = atomCount(c);
    std::vector<double> weight(static_cast<std::size_t>(N)), sums(static_cast<std::size_t>(N));
    // For five atoms the weights are 0.9, 0.46, 0.32, 0.255 and 0.22. All differ, so a term
    // credited to the wrong ion shows up.
    for (int k = 0; k < N; ++k) weight[std::size_t(k)] = 0.9 / (k + 1) + 0.01 * k;
    forEveryGasAndDamping(c, [&](const ElementProfile& gas, bool damping, const IdIdDamping& table) {
            const ElementProfile* p = &gas;
            IdIdDipoles dipoles;
            // Must precede idIdSums and addIdIdGradient, which both take the dipoles from here.
            updateIdIdDipoles(*p, damping, c, table, dipoles);
            idIdSums(*p, c, dipoles, sums);
            // The gradient starts at 0.25 instead of zero to prove that addIdIdGradient adds to
            // what is there; the offset is subtracted again in the comparison.
            std::vector<double> reference(std::size_t(3 * N), 0.0), gradient(std::size_t(3 * N), 0.25);
            for (int k = 1; k <= N; ++k) {
                const double sum = idIdSum(*p, damping, c, k);
                EXPECT_NEAR(sums[std::size_t(k - 1)], sum, 1e-14 * std::fabs(sum)) << k;
            }
            forEveryTerm(*p, damping, c, [&](int k, const int atoms[3], const TripleDerivatives& d) {
                // Converts between two layouts: a term stores x, y, z atom by atom, the total
                // stores all x, then all y, then all z. With N = 5, the y of atom 3 goes to 1 * 5
                // + 3 - 1 = 7.
                for (int m = 0; m < 3; ++m)
                    for (int q = 0; q < 3; ++q)
                        reference[std::size_t(q * N + atoms[m] - 1)] +=
                            weight[std::size_t(k - 1)] * d.gradient[std::size_t(3 * m + q)];
            });
            addIdIdGradient(*p, c, weight, gradient, dipoles);
            double scale = 0.0;
            for (double g : reference) scale = std::max(scale, std::fabs(g));
            // A zero reference would make the comparison empty. A failed ASSERT leaves only this
            // lambda, so the remaining gases still run.
            ASSERT_GT(scale, 0.0);
            for (int a = 0; a < 3 * N; ++a)
                EXPECT_NEAR(gradient[std::size_t(a)] - 0.25, reference[std::size_t(a)], 1e-12 * scale) << a;
    });
}

TEST(InducedDipole, TheDipoleFormGivesEveryGradientAndTheWeightedHessianOfTheSums) {
    // The second-order pieces of the analytic Hessian against the terms' dual numbers: the
    // gradient of every atom's sum, and the weighted Hessian of their total.
    const ClusterState c = makeCluster(testing::irregularCluster());
    const int N = atomCount(c), dim = 3 * N;
    std::vector<double> weight(static_cast<std::size_t>(N));
    for (int k = 0; k < N; ++k) weight[std::size_t(k)] = 0.7 / (k + 1) + 0.02 * k;
    forEveryGasAndDamping(c, [&](const ElementProfile& gas, bool damping, const IdIdDamping& table) {
            const ElementProfile* p = &gas;
            // One row of 3 N entries per ion, without weights; only the Hessian is weighted.
            std::vector<double> gradients(std::size_t(N) * std::size_t(dim), 0.0);
            RealMatrix reference = makeRealMatrix(dim), hessian = makeRealMatrix(dim);
            for (double& h : hessian.a) h = 0.5;
            forEveryTerm(*p, damping, c, [&](int k, const int atoms[3], const TripleDerivatives& d) {
                for (int m = 0; m < 3; ++m)
                    for (int q = 0; q < 3; ++q) {
                        // Zero-based, whereas RealMatrix is indexed from 1: hence row + 1 below,
                        // while the column qp * N + atoms[mp] already counts from 1.
                        const int row = q * N + atoms[m] - 1;
                        gradients[std::size_t(k - 1) * std::size_t(dim) + std::size_t(row)] +=
                            d.gradient[std::size_t(3 * m + q)];
                        // The term's 9 x 9 Hessian is stored flat: m = 1, q = 2 against mp = 2, qp
                        // = 0 is entry 9 * 5 + 6 = 51. Both triangles are filled, so the tested
                        // routine has to fill both too.
                        for (int mp = 0; mp < 3; ++mp)
                            for (int qp = 0; qp < 3; ++qp)
                                reference(row + 1, qp * N + atoms[mp]) +=
                                    weight[std::size_t(k - 1)] * d.hessian[std::size_t(9 * (3 * m + q) + 3 * mp + qp)];
                    }
            });
            IdIdSecondOrderScratch scratch;
            // Adds to the Hessian, which therefore starts at 0.5, and leaves the gradient of each
            // atom's sum in scratch.
            addIdIdSecondOrder(*p, damping, c, table, weight, hessian, scratch);
            double gScale = 0.0, hScale = 0.0;
            for (double g : gradients) gScale = std::max(gScale, std::fabs(g));
            for (double h : reference.a) hScale = std::max(hScale, std::fabs(h));
            ASSERT_GT(gScale, 0.0);
            ASSERT_GT(hScale, 0.0);
            for (std::size_t at = 0; at < gradients.size(); ++at)
                EXPECT_NEAR(scratch.gradients[at], gradients[at], 1e-12 * gScale) << at;
            // Every element is compared against the largest one, since a small element may be the
            // remainder of large terms that cancel.
            for (std::size_t at = 0; at < reference.a.size(); ++at)
                EXPECT_NEAR(hessian.a[at] - 0.5, reference.a[at], 1e-11 * hScale) << at;
    });
}

}  // namespace
}  // namespace clusmin
