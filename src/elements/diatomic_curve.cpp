/*
 * Evaluates tabulated diatomic curves with their first and second derivatives. A lookup first
 * decides where R lies: below the grid, above it, on a node or between two nodes. The value and
 * slope then come from a continuation formula or from a cubic spline according to that answer. The
 * splines must be set up before evaluation, since the second derivatives at the nodes are computed
 * once and stored in the curve. Grid arrays are counted from 1, and element 0 is not part of the
 * grid.
 */
#include "elements/diatomic_curve.h"

#include <array>
#include <cassert>
#include <cmath>

namespace clusmin {

namespace {

// Slopes above this mark a natural end (zero second derivative); 0.99e30 in single precision.
constexpr double naturalEndSlope = 9.900000073412052e+29;

// 1/6 in single precision, as the interpolation formula has always used it.
constexpr double oneSixth = 0.1666666716337204;

// Where R lies: strictly outside the grid, on node k, or inside the interval x(k) < R < x(k+1).
// curveValue and curveValueAndSlope share it, and the spline value below, so their values agree
// to the bit.
struct CurvePiece {
    enum Kind { below, above, node, interval } kind;
    // From 1 to n for a node and from 1 to n - 1 for an interval; 0, without meaning, outside the
    // grid.
    int k;
};

// Needs ascending nodes and a start hint s between 1 and n. The hint affects just the number of
// steps, not the piece found.
CurvePiece findPiece(const DiatomicCurve& curve, double R) {
    const auto& x = curve.x;
    // Continuations apply strictly outside the grid; the end nodes themselves use the table.
    if (R < x[1]) return {CurvePiece::below, 0};
    if (R > x[curve.n]) return {CurvePiece::above, 0};

    // Walk from the start hint to the interval x(k) < R < x(k+1).
    int k = curve.s;
    // Both walks stop inside the grid because R is known to lie between the end nodes. With the
    // argon ion nodes and s = 12 (R = 7), R = 4.1 walks down to k = 5, whose node is 4.0.
    if (R < x[k]) {
        while (R < x[k]) --k;
    } else if (R > x[k]) {
        while (R > x[k]) ++k;
        if (R == x[k]) return {CurvePiece::node, k};
        // The upward walk stops at the first node beyond R, one too far: for R = 8.5 it reaches
        // node 14 at 9.0 and steps back to 13 at 8.0.
        --k;
    }
    if (R == x[k]) return {CurvePiece::node, k};
    return {CurvePiece::interval, k};
}

double splineValue(const DiatomicCurve& curve, int k, double R) {
    const auto& x = curve.x;
    const auto& y = curve.y;
    const auto& y2 = curve.y2;
    const double h = x[k + 1] - x[k];
    const double a = (x[k + 1] - R) / h;
    const double b = 1.0 - a;
    // The weights a and b run linearly from one node to the other, and the cubic parts vanish at
    // both, so the node values are met. Halfway, a = b = 0.5 and the result is the mean of the two
    // y less h^2 / 16 times the sum of the two y2.
    return (b * (b * b - 1.0) * y2[k + 1] + a * (a * a - 1.0) * y2[k]) * (h * h * oneSixth)
         + (b * y[k + 1] + a * y[k]);
}

// The derivative of splineValue on interval k, with the same single-precision sixth
// (da/dR = -1/h, db/dR = 1/h).
double splineSlope(const DiatomicCurve& curve, int k, double R) {
    const auto& x = curve.x;
    const auto& y = curve.y;
    const auto& y2 = curve.y2;
    const double h = x[k + 1] - x[k];
    const double a = (x[k + 1] - R) / h;
    const double b = 1.0 - a;
    // Differentiating the cubic parts brings a factor 1 / h, which turns h^2 / 6 into h / 6; the
    // part from `a` changes sign because a falls as R grows.
    return ((3.0 * b * b - 1.0) * y2[k + 1] - (3.0 * a * a - 1.0) * y2[k]) * (h * oneSixth)
         + (y[k + 1] - y[k]) / h;
}

// The second derivative of splineValue on interval k: 6 (a y2(k) + b y2(k+1)) with the
// same single-precision sixth.
double splineCurvature(const DiatomicCurve& curve, int k, double R) {
    const auto& x = curve.x;
    const auto& y2 = curve.y2;
    const double h = x[k + 1] - x[k];
    const double a = (x[k + 1] - R) / h;
    const double b = 1.0 - a;
    return (b * y2[k + 1] + a * y2[k]) * (6.0 * oneSixth);
}

double slopeDifference(CurveFunction slope, double R) {
    const double step = continuationCurvatureStep;
    // Central difference: the slope is evaluated one step to either side, so the function must be
    // valid there too.
    return (slope(R + step) - slope(R - step)) / (2.0 * step);
}

double analyticSlope(const DiatomicCurve& curve, double R) {
    assert(curve.analyticSlope != nullptr);
    return curve.analyticSlope(R);
}

}  // namespace

// Integer powers R^k are the left-to-right products R*R*...*R (integerPower); squares are x*x.
double shortRangeValue(const ShortRangeContinuation& c, double R) {
    // The damping exp(-t^2) is 1 at R = D and falls off on both sides; unlike in hfdbValue it is
    // not switched off beyond D.
    const double t = c.D / R - 1.0;
    return c.A * std::exp(R * (c.g * R - c.b))
         - (c.C6 + c.C8 / (R * R)) * std::exp(-(t * t)) / integerPower(R, 6);
}

double hfdbValue(const HfdbParameters& p, double R) {
    double F = 1.0;
    // At R = D, t is 0, so F reaches 1 with zero slope and joins the undamped region smoothly.
    if (R < p.D) {
        const double t = p.D / R - 1.0;
        F = std::exp(-(t * t));
    }
    return p.A * std::exp(R * (p.g * R - p.b))
         - F * (p.C6 / integerPower(R, 6) + p.C8 / integerPower(R, 8) + p.C10 / integerPower(R, 10));
}

// d/dR exp(R (g R - b)) = (2 g R - b) exp(R (g R - b)) and d/dR exp(-t^2) = 2 t D / R^2 exp(-t^2).
double shortRangeSlope(const ShortRangeContinuation& c, double R) {
    const double t = c.D / R - 1.0;
    const double damping = std::exp(-(t * t)) / integerPower(R, 6);
    const double dispersion = c.C6 + c.C8 / (R * R);
    const double dispersionSlope = -2.0 * c.C8 / integerPower(R, 3);
    // The logarithmic derivative of the damped R^-6 factor: 2 t D / R^2 from the exponential and
    // -6 / R from the power, multiplied back by the factor itself.
    const double dampingSlope = damping * (2.0 * t * c.D / (R * R) - 6.0 / R);
    return c.A * std::exp(R * (c.g * R - c.b)) * (2.0 * c.g * R - c.b)
         - (dispersionSlope * damping + dispersion * dampingSlope);
}

double hfdbSlope(const HfdbParameters& p, double R) {
    double F = 1.0;
    double FSlope = 0.0;
    if (R < p.D) {
        const double t = p.D / R - 1.0;
        F = std::exp(-(t * t));
        FSlope = F * (2.0 * t * p.D / (R * R));
    }
    const double S = p.C6 / integerPower(R, 6) + p.C8 / integerPower(R, 8) + p.C10 / integerPower(R, 10);
    const double SSlope =
        -(6.0 * p.C6 / integerPower(R, 7) + 8.0 * p.C8 / integerPower(R, 9) + 10.0 * p.C10 / integerPower(R, 11));
    // F depends on R inside D, so the product rule needs both parts; from D outwards FSlope is 0
    // and just F * SSlope remains.
    return p.A * std::exp(R * (p.g * R - p.b)) * (2.0 * p.g * R - p.b) - (FSlope * S + F * SSlope);
}

// Solves the tridiagonal system for the second derivatives at the nodes, so that the slope is
// continuous across them. The forward sweep eliminates and the backward sweep substitutes. The
// arrays are indexed 1 to n, so y2 needs room for n + 1 elements, and x must be strictly ascending
// because its differences are divisors.
void splineSetup(const double* x, const double* y, int n, double yp1, double ypn, double* y2) {
    assert(n >= 2 && n <= maxCurveNodes);
    std::array<double, maxCurveNodes + 1> u{};

    if (yp1 > naturalEndSlope) {
        y2[1] = 0.0;
        u[1] = 0.0;
    } else {
        // Clamped end: this first row makes the spline start with slope yp1. The other branch sets
        // the second derivative to zero instead.
        y2[1] = -0.5;
        u[1] = (3.0 / (x[2] - x[1])) * ((y[2] - y[1]) / (x[2] - x[1]) - yp1);
    }

    for (int i = 2; i <= n - 1; ++i) {
        const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        // On an ascending grid sig lies between 0 and 1, and the stored factors stay above -1, so
        // p is greater than 1 and the divisions by it are well defined.
        const double p = sig * y2[i - 1] + 2.0;
        // During this sweep y2 holds elimination factors, not yet second derivatives.
        y2[i] = (sig - 1.0) / p;
        u[i] = (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]))
                    / (x[i + 1] - x[i - 1])
                - sig * u[i - 1])
             / p;
    }

    double qn = 0.0;
    double un = 0.0;
    if (!(ypn > naturalEndSlope)) {
        qn = 0.5;
        un = (3.0 / (x[n] - x[n - 1])) * (ypn - (y[n] - y[n - 1]) / (x[n] - x[n - 1]));
    }
    // With qn and un both 0, the natural end, this gives y2[n] = 0.
    y2[n] = (un - qn * u[n - 1]) / (qn * y2[n - 1] + 1.0);

    // Has to run downwards: each step uses the finished second derivative at k + 1 and replaces
    // the factor stored at k.
    for (int k = n - 1; k >= 1; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

void setupSpline(DiatomicCurve& curve) {
    splineSetup(curve.x.data(), curve.y.data(), curve.n, curve.yp1, curve.ypn, curve.y2.data());
}

void tabulateAnalytic(DiatomicCurve& curve) {
    assert(curve.analytic != nullptr);
    // The curve needs its nodes, count, end slopes and function before this call; the y values are
    // overwritten.
    for (int i = 1; i <= curve.n; ++i) curve.y[i] = curve.analytic(curve.x[i]);
    setupSpline(curve);
}

namespace {

double valueAt(const DiatomicCurve& curve, CurvePiece at, double R) {
    if (at.kind == CurvePiece::below)
        return curve.analytic ? curve.analytic(R) : shortRangeValue(curve.shortRange, R);
    // An analytic function, if set, serves both sides of the grid; other curves need a long-range
    // function here, which is called without a test.
    if (at.kind == CurvePiece::above) return curve.analytic ? curve.analytic(R) : curve.longRange(R);
    // Returns the tabulated number itself, without interpolation rounding.
    if (at.kind == CurvePiece::node) return curve.y[at.k];
    return splineValue(curve, at.k, R);
}

CurveValueAndSlope valueAndSlopeAt(const DiatomicCurve& curve, CurvePiece at, double R) {
    if (at.kind == CurvePiece::below) {
        if (curve.analytic) return {curve.analytic(R), analyticSlope(curve, R)};
        return {shortRangeValue(curve.shortRange, R), shortRangeSlope(curve.shortRange, R)};
    }
    if (at.kind == CurvePiece::above) {
        if (curve.analytic) return {curve.analytic(R), analyticSlope(curve, R)};
        assert(curve.longRangeSlope != nullptr);
        return {curve.longRange(R), curve.longRangeSlope(R)};
    }
    // On a node the spline is smooth; the last node takes the slope of the last interval.
    if (at.kind == CurvePiece::node) return {curve.y[at.k], splineSlope(curve, at.k < curve.n ? at.k : at.k - 1, R)};
    return {splineValue(curve, at.k, R), splineSlope(curve, at.k, R)};
}

// Called from an assert alone, so a build with NDEBUG has no use of it; the attribute prevents a
// warning there.
[[maybe_unused]] bool shareGrid(const IonCurves& curves) {
    for (const DiatomicCurve* c : curves)
        if (c->n != curves[0]->n || c->s != curves[0]->s || c->x != curves[0]->x) return false;
    return true;
}

}  // namespace

double curveValue(const DiatomicCurve& curve, double R) { return valueAt(curve, findPiece(curve, R), R); }

CurveValueAndSlope curveValueAndSlope(const DiatomicCurve& curve, double R) {
    return valueAndSlopeAt(curve, findPiece(curve, R), R);
}

std::array<CurveValueAndSlope, ionCurveCount> sharedGridValuesAndSlopes(const IonCurves& curves, double R) {
    assert(shareGrid(curves));
    // One search serves the whole set of curves, which is correct only if their grids and start
    // hints agree.
    const CurvePiece at = findPiece(*curves[0], R);
    std::array<CurveValueAndSlope, ionCurveCount> out;
    for (int c = 0; c < ionCurveCount; ++c) out[std::size_t(c)] = valueAndSlopeAt(*curves[std::size_t(c)], at, R);
    return out;
}

// Adds the second derivative to curveValueAndSlope. Inside the grid it comes from the spline in
// closed form; outside it is a difference of slopes.
CurveDerivatives curveDerivatives(const DiatomicCurve& curve, double R) {
    const CurvePiece at = findPiece(curve, R);
    const CurveValueAndSlope vs = curveValueAndSlope(curve, R);
    if (at.kind == CurvePiece::below || at.kind == CurvePiece::above) {
        if (curve.analytic) return {vs.value, vs.slope, slopeDifference(curve.analyticSlope, R)};
        if (at.kind == CurvePiece::above) return {vs.value, vs.slope, slopeDifference(curve.longRangeSlope, R)};
        const ShortRangeContinuation& c = curve.shortRange;
        const double step = continuationCurvatureStep;
        // Both points use the short-range formula directly, so a step across the first node does
        // not mix in the spline.
        return {vs.value, vs.slope, (shortRangeSlope(c, R + step) - shortRangeSlope(c, R - step)) / (2.0 * step)};
    }
    // The last node has no interval to its right, so it uses the one on its left: node 23 of 23
    // takes interval 22.
    const int k = at.kind == CurvePiece::node ? (at.k < curve.n ? at.k : at.k - 1) : at.k;
    return {vs.value, vs.slope, splineCurvature(curve, k, R)};
}

// Takes one column of the rows, chosen by the member pointer, as the y values. R is widened from
// single to double precision, and curves built from the same rows therefore have identical grids.
DiatomicCurve makeIonCurve(std::span<const IonNodeRow> rows, double IonNodeRow::*column, int s,
                           const ShortRangeContinuation& shortRange, double yp1, double ypn,
                           CurveFunction longRange, CurveFunction longRangeSlope) {
    DiatomicCurve c;
    c.n = int(rows.size());
    c.s = s;
    c.yp1 = yp1;
    c.ypn = ypn;
    for (int i = 1; i <= c.n; ++i) {
        // Rows are counted from 0 and curve nodes from 1, hence the shift.
        c.x[std::size_t(i)] = double(rows[std::size_t(i - 1)].R);
        c.y[std::size_t(i)] = rows[std::size_t(i - 1)].*column;
    }
    c.shortRange = shortRange;
    c.longRange = longRange;
    c.longRangeSlope = longRangeSlope;
    // The fit reads the nodes, count and end slopes, so these must be filled in first.
    setupSpline(c);
    return c;
}

}  // namespace clusmin
