#pragma once

#include <array>
#include <span>

namespace clusmin {

inline constexpr int maxCurveNodes = 60;

// Analytic repulsion with damped dispersion, used below the first node of an ion curve:
// A exp(R (g R - b)) - (C6 + C8 / R^2) exp(-(D / R - 1)^2) / R^6.
struct ShortRangeContinuation {
    double A = 0.0, b = 0.0, g = 0.0, D = 0.0, C6 = 0.0, C8 = 0.0;
};

using CurveFunction = double (*)(double R);

// One tabulated dimer curve: a clamped cubic spline inside the grid and analytic
// continuations outside it. Filled once at start-up, read-only afterwards.
struct DiatomicCurve {
    int n = 0;        // number of nodes
    int s = 1;        // node at which the interval search starts
    double yp1 = 0.0, ypn = 0.0;              // end slopes, hartree/bohr
    std::array<double, maxCurveNodes + 1> x{};    // bohr, nodes 1..n (index 0 unused)
    std::array<double, maxCurveNodes + 1> y{};    // hartree
    std::array<double, maxCurveNodes + 1> y2{};   // spline second derivatives
    ShortRangeContinuation shortRange;        // ion curves, R < x(1)
    CurveFunction longRange = nullptr;        // ion curves, R > x(n)
    CurveFunction longRangeSlope = nullptr;   // its derivative, hartree/bohr
    CurveFunction analytic = nullptr;         // neutral curve: used on both sides of the grid
    CurveFunction analyticSlope = nullptr;    // its derivative, hartree/bohr
};

// The neutral dimer curve in the HFD-B form:
// A exp(R (g R - b)) - F(R) (C6 / R^6 + C8 / R^8 + C10 / R^10),
// F(R) = exp(-(D / R - 1)^2) for R < D and 1 otherwise.
struct HfdbParameters {
    double A = 0.0, b = 0.0, g = 0.0, D = 0.0, C6 = 0.0, C8 = 0.0, C10 = 0.0;
};

// x^k for k >= 1 as the left-to-right product x*x*...*x, the one convention for
// integer powers in the curve formulas, so every gas rounds the same way.
inline double integerPower(double x, int k) {
    double r = x;
    for (int i = 2; i <= k; ++i) r = r * x;
    return r;
}

double shortRangeValue(const ShortRangeContinuation& c, double R);
double hfdbValue(const HfdbParameters& p, double R);
// Their derivatives with respect to R, hartree/bohr.
double shortRangeSlope(const ShortRangeContinuation& c, double R);
double hfdbSlope(const HfdbParameters& p, double R);

// Neutral curve: y_i = analytic(x_i) on the nodes already in the record, then the spline.
void tabulateAnalytic(DiatomicCurve& curve);

// Runs splineSetup on the record's own nodes and end slopes.
void setupSpline(DiatomicCurve& curve);

// One node of the four ion curves: R is the single-precision grid value (bohr), the curves in hartree.
struct IonNodeRow {
    float R;
    double sigmaG, sigmaU, piG, piU;
};

// An ion curve on a tabulated grid: nodes and values from one column of rows, the search
// start s, the end slopes and the two continuations (the long-range one with its slope);
// its spline is set up.
DiatomicCurve makeIonCurve(std::span<const IonNodeRow> rows, double IonNodeRow::*column, int s,
                           const ShortRangeContinuation& shortRange, double yp1, double ypn,
                           CurveFunction longRange, CurveFunction longRangeSlope);

// Second derivatives of the clamped cubic spline through (x_i, y_i), i = 1..n
// (arrays indexed from 1, as in DiatomicCurve).
void splineSetup(const double* x, const double* y, int n, double yp1, double ypn, double* y2);

// The curve at distance R (bohr), in hartree.
double curveValue(const DiatomicCurve& curve, double R);

struct CurveValueAndSlope {
    double value;   // hartree, bit-identical to curveValue
    double slope;   // hartree/bohr
};

// The curve and its derivative at R. The slope is that of the piece R lies in: a continuation
// strictly outside the grid, the spline on and between the nodes (where a tail does not meet
// the table continuously, each side keeps its own slope).
CurveValueAndSlope curveValueAndSlope(const DiatomicCurve& curve, double R);

struct CurveDerivatives {
    double value;       // hartree, bit-identical to curveValue
    double slope;       // hartree/bohr, bit-identical to curveValueAndSlope
    double curvature;   // hartree/bohr^2
};

// The ion curves of a gas share one grid (nodes and search start): where R lies is then found
// once for all of them. Each value and slope has the bits of curveValueAndSlope (and so of
// curveValue).
inline constexpr int ionCurveCount = 4;
using IonCurves = std::array<const DiatomicCurve*, ionCurveCount>;
std::array<CurveValueAndSlope, ionCurveCount> sharedGridValuesAndSlopes(const IonCurves& curves, double R);

// The curve with its first and second derivatives at R, piece by piece as curveValueAndSlope.
// The spline's curvature is exact; that of an analytic continuation is a central difference
// of its slope over continuationCurvatureStep, good to about 1e-10 relative.
inline constexpr double continuationCurvatureStep = 1.0e-4;   // bohr
CurveDerivatives curveDerivatives(const DiatomicCurve& curve, double R);

}  // namespace clusmin
