#pragma once

#include <array>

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
    CurveFunction analytic = nullptr;         // neutral curve: used on both sides of the grid
};

// Second derivatives of the clamped cubic spline through (x_i, y_i), i = 1..n
// (arrays indexed from 1, as in DiatomicCurve).
void splineSetup(const double* x, const double* y, int n, double yp1, double ypn, double* y2);

// The curve at distance R (bohr), in hartree.
double curveValue(const DiatomicCurve& curve, double R);

}  // namespace clusmin
