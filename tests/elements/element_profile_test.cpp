/*
 * Checks the ion and neutral curves that the xenon, krypton and argon profiles build. Pointers to
 * members let one loop visit the curves of each gas, and the tests call makeTables for a fresh set
 * instead of sharing tables. The general tests cover node order, smoothness of the spline and its
 * joins with the continuations on both sides of the grid. The tests for single gases recompute a
 * formula from written-out constants or pin stored node values.
 */
#include "elements/element_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace clusmin {
namespace {

using CurveMember = DiatomicCurve ElementTables::*;

// Pairs a member pointer with the label shown in failure traces; t.*nc.member picks that curve out
// of a set of tables.
struct NamedCurve {
    const char* name;
    CurveMember member;
};
// The order matters: the case tables below pick curves by position, with 0 for Sigma_g, 1 for
// Sigma_u, 2 for Pi_g and 3 for Pi_u.
constexpr NamedCurve ionCurves[] = {{"Sigma_g", &ElementTables::sigmaG},
                                    {"Sigma_u", &ElementTables::sigmaU},
                                    {"Pi_g", &ElementTables::piG},
                                    {"Pi_u", &ElementTables::piU}};
constexpr NamedCurve allCurves[] = {{"Sigma_g", &ElementTables::sigmaG},
                                    {"Sigma_u", &ElementTables::sigmaU},
                                    {"Pi_g", &ElementTables::piG},
                                    {"Pi_u", &ElementTables::piU},
                                    {"neutral", &ElementTables::neutral}};

// Tests compare these addresses with &xenonProfile(), which works only while that function returns
// a reference to the same object on each call.
const ElementProfile* const gases[] = {&xenonProfile(), &kryptonProfile(), &argonProfile()};

// One-sided derivative estimates from four points, exact for a cubic piece.
double slopeFrom(const DiatomicCurve& c, double R, double h) {
    // The points run from R to R - 3h, so a positive h looks left of R and a negative h looks
    // right. They must all lie in one interval for the result to be exact. For f = x at R = 0 with
    // h = 1 the sum is 18 - 18 + 6 = 6, and 6 / 6 gives slope 1.
    return (11.0 * curveValue(c, R) - 18.0 * curveValue(c, R - h) + 9.0 * curveValue(c, R - 2.0 * h)
            - 2.0 * curveValue(c, R - 3.0 * h))
         / (6.0 * h);
}
// Uses the same points as slopeFrom; h is squared, so its sign only selects the side. For f = x^2
// at R = 0 with h = 1 the sum is -5 + 16 - 9 = 2, the second derivative.
double curvatureFrom(const DiatomicCurve& c, double R, double h) {
    return (2.0 * curveValue(c, R) - 5.0 * curveValue(c, R - h) + 4.0 * curveValue(c, R - 2.0 * h)
            - curveValue(c, R - 3.0 * h))
         / (h * h);
}

TEST(ElementCurves, NodesAreStrictlyIncreasingAndReturnedExactly) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : allCurves) {
            SCOPED_TRACE(std::string(gas->symbol) + " " + nc.name);
            const DiatomicCurve& c = t.*nc.member;
            // ASSERT leaves the test at once, so the node loop runs only for a curve whose s lies
            // from 1 to n - 1.
            ASSERT_GE(c.s, 1);
            ASSERT_LT(c.s, c.n);
            for (int i = 1; i <= c.n; ++i) {
                // Node 1 has no left neighbour, since element 0 is not a node.
                if (i > 1) {
                    EXPECT_LT(c.x[i - 1], c.x[i]);
                }
                EXPECT_EQ(curveValue(c, c.x[i]), c.y[i]) << "node " << i;
            }
        }
    }
}

// The spline must join its pieces with matching slope and curvature and meet the end slopes.
// The single-precision 1/6 leaves slope jumps of a few 1e-8 of (interval width x curvature).
TEST(ElementCurves, SplineIsSmoothAndClampedToEndSlopes) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : allCurves) {
            SCOPED_TRACE(std::string(gas->symbol) + " " + nc.name);
            const DiatomicCurve& c = t.*nc.member;
            // Only inner nodes have a spline piece on both sides; the two ends are compared with
            // the stored slopes after the loop.
            for (int i = 2; i < c.n; ++i) {
                const double left = c.x[i] - c.x[i - 1], right = c.x[i + 1] - c.x[i];
                // The farthest point is 3h away, 3 % of the shorter neighbouring interval, so the
                // estimates on each side stay within a single cubic piece.
                const double h = 0.01 * std::min(left, right);
                const double curvature =
                    std::max({std::abs(c.y2[i - 1]), std::abs(c.y2[i]), std::abs(c.y2[i + 1])});
                // The 1e-6 keeps the allowance above zero where the curve crosses zero. It is
                // divided by h or h^2 below, because the difference quotients magnify rounding
                // errors by that much.
                const double roundoff = 1e-13 * (std::abs(c.y[i]) + 1e-6);
                const double R = c.x[i];
                EXPECT_NEAR(slopeFrom(c, R, h), slopeFrom(c, R, -h),
                            1e-7 * (left + right) * curvature + roundoff / h)
                    << "node " << i;
                EXPECT_NEAR(curvatureFrom(c, R, h), curvatureFrom(c, R, -h), 1e-6 * curvature + roundoff / (h * h))
                    << "node " << i;
            }
            // The signs keep the points inside the grid: -h1 looks right from the first node and
            // hn looks left from the last. The other way round, curveValue would answer with a
            // continuation instead of the spline.
            const double h1 = 0.01 * (c.x[2] - c.x[1]);
            const double hn = 0.01 * (c.x[c.n] - c.x[c.n - 1]);
            EXPECT_NEAR(slopeFrom(c, c.x[1], -h1), c.yp1, 1e-6 * std::abs(c.yp1));
            EXPECT_NEAR(slopeFrom(c, c.x[c.n], hn), c.ypn, 1e-6 * std::abs(c.ypn));
        }
    }
}

// The fitted continuations meet the tables: short range at the first node in value and slope,
// the tails at 30 bohr in slope (xenon Sigma_g excepted, its tail jumps).
TEST(ElementCurves, IonContinuationsMatchFirstNodeAndEndSlope) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : ionCurves) {
            SCOPED_TRACE(std::string(gas->symbol) + " " + nc.name);
            const DiatomicCurve& c = t.*nc.member;
            // Central differences call the continuation functions directly, so they can step to
            // both sides of a node without curveValue switching to the spline.
            const double d = 1e-6;
            const double R1 = c.x[1];
            EXPECT_NEAR(shortRangeValue(c.shortRange, R1), c.y[1], 2e-5 * c.y[1]);
            const double shortSlope =
                (shortRangeValue(c.shortRange, R1 + d) - shortRangeValue(c.shortRange, R1 - d)) / (2.0 * d);
            EXPECT_NEAR(shortSlope, c.yp1, 1e-5 * std::abs(c.yp1));
            // Skips only the tail check; the short-range checks above have already run for this
            // curve.
            if (gas == &xenonProfile() && nc.member == &ElementTables::sigmaG) continue;
            const double e = 1e-3;
            const double tailSlope = (c.longRange(30.0 + e) - c.longRange(30.0 - e)) / (2.0 * e);
            // The tolerance has no absolute value, so it works only for a positive ypn, as with a
            // negative tail rising towards zero.
            EXPECT_NEAR(tailSlope, c.ypn, 1e-5 * c.ypn);
        }
    }
}

TEST(ElementCurves, IonTablesJoinTheirLongRangeTailsAt30Bohr) {
    struct Case {
        const ElementProfile* gas;
        NamedCurve curve;
    };
    // Covers the ion curves except xenon Sigma_g, whose tail does not meet the last node;
    // SigmaGDropsToAboutHalfJustBeyondGrid pins that jump.
    const Case cases[] = {
        {&xenonProfile(), ionCurves[1]},   {&xenonProfile(), ionCurves[2]},   {&xenonProfile(), ionCurves[3]},
        {&kryptonProfile(), ionCurves[0]}, {&kryptonProfile(), ionCurves[1]}, {&kryptonProfile(), ionCurves[2]},
        {&kryptonProfile(), ionCurves[3]}, {&argonProfile(), ionCurves[0]},   {&argonProfile(), ionCurves[1]},
        {&argonProfile(), ionCurves[2]},   {&argonProfile(), ionCurves[3]},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.gas->symbol) + " " + k.curve.name);
        // The tables are a temporary, so the curve is held by value. The .* operator binds more
        // weakly than the call and member accesses around it, so no parentheses are needed.
        const DiatomicCurve c = k.gas->makeTables().*k.curve.member;
        ASSERT_EQ(c.x[c.n], 30.0);
        EXPECT_NEAR(c.longRange(30.0), c.y[c.n], 2e-15 * std::abs(c.y[c.n]));
        // The next double above 30 is the first point served by the tail, so this measures the
        // step actually seen by a caller crossing the end of the grid.
        const double beyond = curveValue(c, std::nextafter(30.0, 31.0));
        EXPECT_NEAR(beyond, c.y[c.n], 1e-14 * std::abs(c.y[c.n]));
    }
}

// The expected slope is 55.63 / 24300000, about 2.2893e-06, so the tolerance amounts to 1e-5
// relative.
TEST(XenonCurves, EndSlopeIsThatOfPolarizationTail) {
    const ElementTables t = xenonProfile().makeTables();
    for (const NamedCurve& nc : ionCurves) {
        SCOPED_TRACE(nc.name);
        // d/dR of -C / R^4 at 30 bohr is 4 C / 30^5.
        EXPECT_NEAR((t.*nc.member).ypn, 4.0 * 13.907500267028809 / 24300000.0, 1e-5 * 2.2893e-06);
    }
}

TEST(XenonCurves, IonTablesHoldPolarizationTailFrom16Bohr) {
    const ElementTables t = xenonProfile().makeTables();
    for (const NamedCurve& nc : ionCurves) {
        SCOPED_TRACE(nc.name);
        const DiatomicCurve& c = t.*nc.member;
        // Counts the compared nodes, so that a table with no nodes from 16 bohr on cannot pass by
        // skipping them all.
        int checked = 0;
        for (int i = 1; i <= c.n; ++i) {
            if (c.x[i] < 16.0) continue;
            const double R = c.x[i];
            // The comparison is exact, so the power is written as repeated products; another way
            // of forming R^4 could round differently in the last bit.
            EXPECT_EQ(c.y[i], -13.907500267028809 / (R * R * R * R)) << "R = " << R;
            ++checked;
        }
        EXPECT_EQ(checked, 7);
    }
}

TEST(XenonCurves, SigmaGDropsToAboutHalfJustBeyondGrid) {
    const DiatomicCurve c = xenonProfile().makeTables().sigmaG;
    // This is the tail value -13.9075 / 30^4 = -13.9075 / 810000 held by the last node.
    EXPECT_EQ(curveValue(c, 30.0), -1.716975341608495e-05);
    const double beyond = curveValue(c, std::nextafter(30.0, 31.0));
    EXPECT_EQ(beyond, c.longRange(std::nextafter(30.0, 31.0)));
    // Both numbers are negative, so the ratio is positive and the two bounds enclose the drop.
    EXPECT_GT(beyond / -1.716975341608495e-05, 0.4);
    EXPECT_LT(beyond / -1.716975341608495e-05, 0.6);
}

TEST(ElementCurves, DeepestNodesOfIonCurves) {
    struct Case {
        const ElementProfile* gas;
        NamedCurve curve;
        double R, value;
    };
    const Case cases[] = {
        {&xenonProfile(), ionCurves[1], 5.8, -0.04696464538574219},
        {&xenonProfile(), ionCurves[2], 7.0, -0.008680343627929688},
        {&xenonProfile(), ionCurves[3], 8.25, -0.0027103424072265625},
        {&xenonProfile(), ionCurves[0], 12.0, -0.0004940032958984375},
        {&kryptonProfile(), ionCurves[1], 5.1, -0.048980712890625},
        {&kryptonProfile(), ionCurves[2], 6.25, -0.00728607177734375},
        {&kryptonProfile(), ionCurves[3], 7.5, -0.001735687255859375},
        {&kryptonProfile(), ionCurves[0], 11.5, -0.000354766845703125},
        {&argonProfile(), ionCurves[1], 4.56, -0.051143646240234375},
        {&argonProfile(), ionCurves[2], 5.5, -0.0079193115234375},
        {&argonProfile(), ionCurves[3], 7.0, -0.001651763916015625},
        {&argonProfile(), ionCurves[0], 12.0, -0.00014495849609375},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.gas->symbol) + " " + k.curve.name);
        const DiatomicCurve c = k.gas->makeTables().*k.curve.member;
        // The search covers y[1] to y[n], and subtracting the address of y[0] turns the result
        // into a node index. Of equal minima the first is taken.
        const int deepest = int(std::min_element(&c.y[1], &c.y[c.n] + 1) - &c.y[0]);
        // Node distances carry single-precision rounding: 5.8 must go through float to match,
        // while 12.0 is the same either way.
        EXPECT_EQ(c.x[deepest], double(float(k.R)));
        EXPECT_EQ(c.y[deepest], k.value);
    }
}

TEST(ElementCurves, NeutralCurveIsItsAnalyticFormOutsideGridAndCloseInside) {
    for (const ElementProfile* gas : gases) {
        SCOPED_TRACE(gas->symbol);
        const DiatomicCurve c = gas->makeTables().neutral;
        // The checks below call this function, so the test must end here if it is missing.
        ASSERT_NE(c.analytic, nullptr);
        // Evenly spaced from the first ion node to 30 bohr, clamped to the analytic slopes.
        EXPECT_EQ(c.x[1], gas->makeTables().sigmaG.x[1]);
        EXPECT_EQ(c.x[c.n], 30.0);
        for (int i = 2; i <= c.n; ++i) {
            EXPECT_NEAR(c.x[i] - c.x[i - 1], (c.x[c.n] - c.x[1]) / (c.n - 1), 1e-13) << "node " << i;
        }
        const double d = 1e-5;
        EXPECT_NEAR((c.analytic(c.x[1] + d) - c.analytic(c.x[1] - d)) / (2.0 * d), c.yp1, 1e-6 * std::abs(c.yp1));
        EXPECT_NEAR((c.analytic(30.0 + d) - c.analytic(30.0 - d)) / (2.0 * d), c.ypn, 2e-5 * c.ypn);
        // Two points lie one double outside the grid and two lie well outside, so both the switch
        // and the formula beyond it are covered.
        for (double R : {0.8 * c.x[1], std::nextafter(c.x[1], 0.0), std::nextafter(30.0, 31.0), 45.0}) {
            EXPECT_EQ(curveValue(c, R), c.analytic(R)) << "R = " << R;
        }
        double depth = 0.0;
        for (int i = 1; i <= c.n; ++i) {
            EXPECT_EQ(c.y[i], c.analytic(c.x[i])) << "node " << i;
            depth = std::min(depth, c.y[i]);
        }
        // At least one node must be negative, which shows that the table includes an attractive
        // well.
        EXPECT_LT(depth, 0.0);
        // On the 1 bohr argon grid the error of the steep wall rings on into the well,
        // up to a tenth of the step across an interval there; the finer grids stay near 1 %.
        for (int i = 1; i < c.n; ++i) {
            for (double w : {0.25, 0.5, 0.75}) {
                const double R = c.x[i] + w * (c.x[i + 1] - c.x[i]);
                EXPECT_NEAR(curveValue(c, R), c.analytic(R), 0.15 * std::abs(c.y[i + 1] - c.y[i])) << "R = " << R;
            }
        }
    }
}

TEST(KryptonCurves, SigmaGShortRangeIsPureRepulsion) {
    const DiatomicCurve c = kryptonProfile().makeTables().sigmaG;
    for (double R : {0.5, 1.5, 2.0, std::nextafter(2.5, 0.0)}) {
        // The exponent is factored as R (a R + b), and the exact comparison depends on this order
        // of operations. At R = 2 it is about -0.787, giving roughly 1.74.
        const double repulsion = 3.8167107105255127 * std::exp(R * (-0.11256110668182373 * R - 0.1684630662202835));
        EXPECT_EQ(curveValue(c, R), repulsion) << "R = " << R;
    }
}

TEST(ArgonCurves, SigmaGShortRangeHasOnlyTheR8Dispersion) {
    const DiatomicCurve c = argonProfile().makeTables().sigmaG;
    for (double R : {0.5, 1.0, 1.5, std::nextafter(2.0, 0.0)}) {
        // The damping factor exp(-t^2) falls much faster towards small R than 1 / R^8 grows. At R
        // = 2, t is about 3.91 and the factor about 2e-7, so the repulsion dominates.
        const double t = 9.82487964630127 / R - 1.0;
        const double expected = 22.617969512939453 * std::exp(-1.1193000078201294 * R)
                              - 27171.6484375 * std::exp(-(t * t)) / std::pow(R, 8.0);
        EXPECT_NEAR(curveValue(c, R), expected, 1e-14 * std::abs(expected)) << "R = " << R;
    }
}

TEST(ArgonCurves, SigmaUTailAt30Bohr) {
    const DiatomicCurve c = argonProfile().makeTables().sigmaU;
    // The denominators are 30^4 and 30^12. The first term is about 6.1256e-06 and the second only
    // 6.8e-10, yet the tolerance is tight enough to notice its absence.
    const double expected = -(4.961719989776611 / 810000.0 + 360786048.0 / 5.31441e17);
    EXPECT_NEAR(c.longRange(30.0), expected, 1e-15 * std::abs(expected));
    EXPECT_EQ(c.y[c.n], -6.126259116892439e-06);
}

// Damped dispersion coefficients of the neutral argon curve and their damping constants.
struct DispersionTerm {
    int k;
    double C, c;
};
// In each row k times c is 2.1 up to single-precision rounding, for example 6 * 0.35 and 14 *
// 0.15.
constexpr DispersionTerm argonDispersion[] = {{6, 63.5, 0.3499999940395355},
                                              {8, 1510.0, 0.26249998807907104},
                                              {10, 48000.0, 0.20999999344348907},
                                              {12, 2069581.25, 0.17499999701976776},
                                              {14, 116670632.0, 0.14999999105930328}};

// Subtracting this from the curve value leaves the dispersion part alone, which the next two tests
// compare with its limits.
double argonRepulsion(double R) {
    return 39.64122772216797 * std::exp(R * (-0.04704476147890091 * R - 1.2722057104110718));
}

TEST(ArgonCurves, NeutralDispersionTendsToUndampedSumAtLargeDistance) {
    const DiatomicCurve c = argonProfile().makeTables().neutral;
    // The distance 30 is the last node and 45 lies in the analytic continuation, so both routes
    // through curveValue are tested.
    for (double R : {30.0, 45.0}) {
        double sum = 0.0;
        for (const DispersionTerm& d : argonDispersion) sum += d.C / std::pow(R, d.k);
        EXPECT_NEAR(curveValue(c, R) - argonRepulsion(R), -sum, 1e-7 * sum) << "R = " << R;
    }
}

TEST(ArgonCurves, NeutralDispersionStaysFiniteAtShortDistance) {
    const DiatomicCurve c = argonProfile().makeTables().neutral;
    // Enters the limit only as a factor on each c. The five terms add up to about 0.32, far below
    // the repulsion of about 39.6 near R = 0, which is why the curve must stay positive. Without
    // damping, 1 / R^14 alone would be 1e56 at R = 1e-4.
    const double rho = 1.1069999933242798;
    double limit = 0.0;   // each damped term C_k f_k / R^k tends to C_k (c_k rho)^k
    for (const DispersionTerm& d : argonDispersion) limit += d.C * std::pow(d.c * rho, d.k);
    const double R = 1e-4;
    EXPECT_NEAR(curveValue(c, R) - argonRepulsion(R), -limit, 1e-2 * limit);
    EXPECT_GT(curveValue(c, R), 0.0);
}

}  // namespace
}  // namespace clusmin
