/*
 * Checks spline setup and curve evaluation against functions whose exact answer is known. A cubic
 * polynomial supplies node values, end slopes and second derivatives, so a spline with matching
 * end conditions must give the polynomial back, up to the rounding of the factor 1/6. Outside the
 * grid, planted constants show which branch produced a result. Curves are filled from index 1, and
 * their slopes must be set before setupSpline or tabulateAnalytic completes them for curveValue.
 */
#include "elements/diatomic_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace clusmin {
namespace {

// A cubic polynomial c0 + c1 x + c2 x^2 + c3 x^3 with its derivatives.
struct Cubic {
    double c0, c1, c2, c3;
    double value(double x) const { return c0 + x * (c1 + x * (c2 + x * c3)); }
    double slope(double x) const { return c1 + x * (2.0 * c2 + x * 3.0 * c3); }
    double curvature(double x) const { return 2.0 * c2 + 6.0 * c3 * x; }
};

// Lies above the 0.99e30 threshold, so passing it as an end slope requests a natural end there.
constexpr double naturalSlope = 1.0e30;

// A clamped spline reproduces a cubic exactly when its end slopes are the cubic's;
// a natural end does so when the cubic has zero curvature there.
TEST(SplineSetup, ReproducesCubicWhoseEndConditionsMatch) {
    struct Case {
        const char* name;
        Cubic p;
        std::vector<double> x;
        bool naturalStart, naturalEnd;
    };
    // The natural cases put the zero of the curvature on an end node: x^3 has curvature 6x, zero
    // at the first node 0, and -8 + 12x - 6x^2 + x^3 is (x - 2)^3, with zero curvature at the last
    // node 2.
    const std::vector<Case> cases = {
        {"clamped both ends", {1.0, 0.5, -2.0, 1.0}, {0.5, 1.0, 1.7, 2.0, 3.1, 4.0, 6.5}, false, false},
        {"natural start", {0.0, 0.0, 0.0, 1.0}, {0.0, 0.3, 1.0, 1.25, 2.0, 3.5}, true, false},
        {"natural end", {-8.0, 12.0, -6.0, 1.0}, {-1.0, -0.2, 0.4, 1.0, 1.5, 2.0}, false, true},
        {"natural on a straight line", {2.0, -3.0, 0.0, 0.0}, {1.0, 2.0, 4.0, 4.5, 7.0}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = int(c.x.size());
        // One extra element, because splineSetup counts nodes from 1; element 0 is only padding.
        std::vector<double> x(n + 1), y(n + 1), y2(n + 1);
        for (int i = 1; i <= n; ++i) {
            x[i] = c.x[i - 1];
            y[i] = c.p.value(x[i]);
        }
        const double yp1 = c.naturalStart ? naturalSlope : c.p.slope(x[1]);
        const double ypn = c.naturalEnd ? naturalSlope : c.p.slope(x[n]);
        splineSetup(x.data(), y.data(), n, yp1, ypn, y2.data());
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(y2[i], c.p.curvature(x[i]), 1e-12) << "node " << i;
    }
}

// Only slopes strictly above the single-precision 0.99e30 mark a natural end.
TEST(SplineSetup, NaturalEndNeedsSlopeAboveThreshold) {
    const double x[] = {0.0, 1.0, 2.0, 3.0};
    const double y[] = {0.0, 0.0, 1.0, 0.0};
    double natural[4], clamped[4];
    const double threshold = 9.900000073412052e+29;
    splineSetup(x, y, 3, std::nextafter(threshold, 1.0e31), 0.0, natural);
    splineSetup(x, y, 3, threshold, 0.0, clamped);
    EXPECT_EQ(natural[1], 0.0);
    // Taken as a real slope, the threshold dominates the equations for nodes 1 to 3 and gives
    // about -3.5 times 9.9e29, so a clamped end cannot be mistaken for the natural zero.
    EXPECT_LT(clamped[1], -1e29);
}

// Shifts nodes[0] to index 1 and so on. Values and both end slopes must be stored before
// setupSpline, which needs them to find the second derivatives.
DiatomicCurve cubicCurve(const Cubic& p, const std::vector<double>& nodes, int s) {
    DiatomicCurve c;
    c.n = int(nodes.size());
    c.s = s;
    for (int i = 1; i <= c.n; ++i) {
        c.x[i] = nodes[i - 1];
        c.y[i] = p.value(c.x[i]);
    }
    c.yp1 = p.slope(c.x[1]);
    c.ypn = p.slope(c.x[c.n]);
    c.shortRange = {100.0, 0.0, 0.0, 1.0, 0.0, 0.0};   // 100 exp(0): an unmistakable constant
    c.longRange = [](double) { return -1.0e6; };
    setupSpline(c);
    return c;
}

const Cubic testCubic{1.0, 0.5, -2.0, 1.0};
const std::vector<double> testNodes{0.5, 1.0, 1.7, 2.0, 3.1, 4.0, 6.5, 7.0};

TEST(CurveValue, InterpolatesCubicBetweenNodesAndHitsNodesExactly) {
    const DiatomicCurve c = cubicCurve(testCubic, testNodes, 4);
    for (int i = 1; i <= c.n; ++i) EXPECT_EQ(curveValue(c, c.x[i]), c.y[i]) << "node " << i;
    // The interpolation uses 1/6 rounded to single precision, about 3e-8 relative off.
    for (double R = 0.5; R <= 7.0; R += 0.0625) {
        EXPECT_NEAR(curveValue(c, R), testCubic.value(R), 1e-7 * (1.0 + std::abs(testCubic.value(R))))
            << "R = " << R;
    }
}

TEST(CurveValue, ResultDoesNotDependOnSearchStart) {
    const DiatomicCurve fromFirst = cubicCurve(testCubic, testNodes, 1);
    // With eight nodes, s takes each value from 2 to 7 and is compared with 1.
    for (int s = 2; s < int(testNodes.size()); ++s) {
        const DiatomicCurve other = cubicCurve(testCubic, testNodes, s);
        for (double R = 0.5; R <= 7.0; R += 0.03125) {
            EXPECT_EQ(curveValue(other, R), curveValue(fromFirst, R)) << "s = " << s << ", R = " << R;
        }
    }
}

TEST(CurveValue, ContinuationsApplyOnlyStrictlyOutsideGrid) {
    const DiatomicCurve c = cubicCurve(testCubic, testNodes, 4);
    EXPECT_EQ(curveValue(c, 0.5), c.y[1]);
    EXPECT_EQ(curveValue(c, 7.0), c.y[c.n]);
    // The nearest double below the first node must already take the continuation, so a tolerance
    // in the range test would fail here.
    EXPECT_EQ(curveValue(c, std::nextafter(0.5, 0.0)), 100.0);
    EXPECT_EQ(curveValue(c, 0.01), 100.0);
    EXPECT_EQ(curveValue(c, std::nextafter(7.0, 8.0)), -1.0e6);
    EXPECT_EQ(curveValue(c, 1.0e3), -1.0e6);
}

TEST(CurveValue, AnalyticFunctionServesBothSidesOfNeutralGrid) {
    DiatomicCurve c;
    c.n = 5;
    c.s = 2;
    for (int i = 1; i <= c.n; ++i) c.x[i] = double(i);
    c.analytic = [](double R) { return R * R * R - 2.0 * R; };
    // The derivative 3R^2 - 2 gives 1 at R = 1 and 73 at R = 5.
    c.yp1 = 1.0;
    c.ypn = 73.0;
    tabulateAnalytic(c);
    for (int i = 1; i <= c.n; ++i) EXPECT_EQ(c.y[i], c.analytic(c.x[i]));
    for (double R : {-3.0, 0.999, 5.001, 40.0}) EXPECT_EQ(curveValue(c, R), c.analytic(R)) << "R = " << R;
    for (double R : {1.5, 2.25, 4.75}) EXPECT_NEAR(curveValue(c, R), c.analytic(R), 1e-6) << "R = " << R;
}

// With zero values and unit second derivatives the midpoint of a unit interval is
// -0.75 h^2 / 6, where 1/6 is taken in single precision (0.1666666716337204).
TEST(CurveValue, CubicTermUsesSinglePrecisionSixth) {
    // The second derivatives are set by hand and setupSpline is not called. The values y are not
    // written, so the test relies on a new curve holding zeros.
    DiatomicCurve c;
    c.n = 3;
    c.s = 1;
    for (int i = 1; i <= c.n; ++i) {
        c.x[i] = double(i);
        c.y2[i] = 1.0;
    }
    EXPECT_EQ(curveValue(c, 1.5), -0.1250000037252903);
    EXPECT_EQ(curveValue(c, 2.5), -0.1250000037252903);
}

}  // namespace
}  // namespace clusmin
