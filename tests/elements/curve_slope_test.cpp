#include "elements/diatomic_curve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "elements/element_profile.h"

namespace clusmin {
namespace {

struct NamedCurve {
    const char* name;
    DiatomicCurve ElementTables::*member;
};
constexpr NamedCurve curves[] = {{"Sigma_g", &ElementTables::sigmaG},
                                 {"Sigma_u", &ElementTables::sigmaU},
                                 {"Pi_g", &ElementTables::piG},
                                 {"Pi_u", &ElementTables::piU},
                                 {"neutral", &ElementTables::neutral}};

const ElementProfile* const gases[] = {&xenonProfile(), &kryptonProfile(), &argonProfile()};

constexpr double eps = std::numeric_limits<double>::epsilon();

// Every node, seven points inside each interval, and points on both sides of the grid
// down to the neighbours of its ends.
std::vector<double> valueSamples(const DiatomicCurve& c) {
    const double first = c.x[1], last = c.x[c.n];
    std::vector<double> R = {0.5 * first, 0.8 * first, 0.99 * first, std::nextafter(first, 0.0),
                             std::nextafter(last, 2.0 * last), 1.01 * last, 1.5 * last, 4.0 * last};
    for (int k = 1; k <= c.n; ++k) {
        R.push_back(c.x[k]);
        if (k == c.n) break;
        for (int m = 1; m <= 7; ++m) R.push_back(c.x[k] + (c.x[k + 1] - c.x[k]) * m / 8.0);
    }
    return R;
}

TEST(CurveValueAndSlope, ValueHasTheBitsOfCurveValue) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : curves) {
            const DiatomicCurve& c = t.*nc.member;
            for (const double R : valueSamples(c)) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(curveValueAndSlope(c, R).value),
                          std::bit_cast<std::uint64_t>(curveValue(c, R)))
                    << gas->symbol << ' ' << nc.name << " R = " << R;
            }
        }
    }
}

// A point and a difference step that keeps R - 2h .. R + 2h inside one piece: the short-range
// continuation, one spline interval, or the long-range tail.
struct Probe {
    double R, h;
    const char* piece;
};

std::vector<Probe> slopeProbes(const DiatomicCurve& c) {
    const double first = c.x[1], last = c.x[c.n];
    std::vector<Probe> p = {{0.6 * first, 1e-5, "below the grid"},
                            {first - 0.1, 1e-5, "below the grid"},
                            {first - 1e-3, 1e-5, "below the grid"}};
    for (int k = 1; k < c.n; ++k) {
        const double w = c.x[k + 1] - c.x[k];
        for (const double f : {0.01, 0.3, 0.5, 0.99}) p.push_back({c.x[k] + f * w, 1e-3 * w, "spline interval"});
    }
    for (const double d : {1e-2, 0.5, 5.0, last}) p.push_back({last + d, 1e-3 * d, "above the grid"});
    return p;
}

// Fourth-order central difference: with these steps its truncation error is far below the
// tolerance, so what is left is rounding, about eps |value| / h.
double centralSlope(const DiatomicCurve& c, double R, double h) {
    return (8.0 * (curveValue(c, R + h) - curveValue(c, R - h)) - (curveValue(c, R + 2.0 * h) - curveValue(c, R - 2.0 * h)))
         / (12.0 * h);
}

TEST(CurveValueAndSlope, SlopeMatchesDifferencesInsideEveryPiece) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : curves) {
            const DiatomicCurve& c = t.*nc.member;
            for (const Probe& p : slopeProbes(c)) {
                SCOPED_TRACE(std::string(gas->symbol) + " " + nc.name + " " + p.piece);
                const CurveValueAndSlope got = curveValueAndSlope(c, p.R);
                const double expected = centralSlope(c, p.R, p.h);
                EXPECT_NEAR(got.slope, expected, 1e-7 * std::fabs(expected) + 10.0 * eps * std::fabs(got.value) / p.h)
                    << "R = " << p.R;
            }
        }
    }
}

// On a node the slope is the limit from the neighbouring intervals (from the left only at the
// last node, which keeps the table's slope, not the tail's). The single-precision sixth leaves a
// kink of a few 1e-8 of the cubic term h y2 there.
TEST(CurveValueAndSlope, NodeSlopeIsTheLimitFromTheIntervalsBesideIt) {
    for (const ElementProfile* gas : gases) {
        const ElementTables t = gas->makeTables();
        for (const NamedCurve& nc : curves) {
            const DiatomicCurve& c = t.*nc.member;
            for (int k = 1; k <= c.n; ++k) {
                SCOPED_TRACE(std::string(gas->symbol) + " " + nc.name + " node " + std::to_string(k));
                const int lo = k > 1 ? k - 1 : k, hi = k < c.n ? k + 1 : k;
                const double cubicScale =
                    (c.x[hi] - c.x[lo]) * (std::fabs(c.y2[lo]) + std::fabs(c.y2[k]) + std::fabs(c.y2[hi]));
                const double atNode = curveValueAndSlope(c, c.x[k]).slope;
                const double tolerance = 1e-7 * (std::fabs(atNode) + cubicScale);
                if (k > 1) {
                    EXPECT_NEAR(atNode, curveValueAndSlope(c, std::nextafter(c.x[k], 0.0)).slope, tolerance);
                }
                if (k < c.n) {
                    EXPECT_NEAR(atNode, curveValueAndSlope(c, std::nextafter(c.x[k], 100.0)).slope, tolerance);
                }
            }
        }
    }
}

// Where the xenon Sigma_g tail fails to meet the table (30 bohr), each side has its own slope.
TEST(CurveValueAndSlope, XenonSigmaGStepKeepsTheSlopeOfEachSide) {
    const DiatomicCurve c = xenonProfile().makeTables().sigmaG;
    ASSERT_EQ(c.x[c.n], 30.0);
    const double below = curveValueAndSlope(c, 30.0 - 1e-3).slope;
    const double above = curveValueAndSlope(c, 30.0 + 1e-3).slope;
    EXPECT_NEAR(below, c.ypn, 1e-3 * c.ypn);
    EXPECT_NEAR(above, centralSlope(c, 30.0 + 1e-3, 1e-4), 1e-7 * above);
    EXPECT_GT(std::fabs(above - below), 0.3 * std::fabs(below));
    EXPECT_NEAR(curveValueAndSlope(c, 30.0).slope, below, 1e-3 * std::fabs(below));
}

}  // namespace
}  // namespace clusmin
