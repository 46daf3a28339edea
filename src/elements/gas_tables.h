#pragma once

#include <array>
#include <span>

#include "elements/diatomic_curve.h"
#include "elements/element_profile.h"

namespace clusmin {

// The analytic forms the gases' curves use, chosen by an enum and filled by coefficients, so
// that a gas file is data only and each form is written once.

// Long-range tail of an ion curve beyond the last node.
enum class TailForm {
    inverseFourth,         // -C1 / R^4, the charge-induced dipole (R^4 as integerPower)
    power,                 // -C1 / R^m1 with a fitted real exponent
    twoPowers,             // -(C1 / R^m1 + C2 / R^m2) with fitted real exponents
    inverseFourthTwelfth,  // -(C1 / R^4 + C2 / R^12), an induced dipole with a steep correction
};

struct LongRangeTail {
    TailForm form = TailForm::power;
    double C1 = 0.0, m1 = 0.0, C2 = 0.0, m2 = 0.0;
};

double tailValue(const LongRangeTail& t, double R);
double tailSlope(const LongRangeTail& t, double R);   // hartree/bohr

// Douketis-type damping of the R^-k dispersion term at u = rho R; c = 2.1/k, s = sqrt(k).
struct DampedDispersionTerm {
    double C, c, s;
    int k;
};

// Repulsion plus damped dispersion with an extra overall damping K(rho R):
// A exp(R (g R - b)) - K(u) sum_k C_k f_k(u) / R^k, K(u) = 1 - exp(overallPower ln u - overallRate u),
// f_k(u) = (1 - exp(-(dampingA u / s_k + c_k) u))^k. The terms are k = 6, 8, 10, 12, 14 in this order.
struct DampedDispersionParameters {
    double A = 0.0, b = 0.0, g = 0.0;
    double rho = 0.0;
    double overallPower = 0.0, overallRate = 0.0;
    double dampingA = 0.0;
    std::array<DampedDispersionTerm, 5> terms{};
};

double dampedDispersionValue(const DampedDispersionParameters& p, double R);
double dampedDispersionSlope(const DampedDispersionParameters& p, double R);

// One ion curve: its continuation below the grid, its end slopes and its tail.
struct IonCurveData {
    ShortRangeContinuation shortRange;
    double yp1 = 0.0, ypn = 0.0;
    LongRangeTail tail;
};

enum class NeutralForm { hfdb, dampedDispersion };

// The neutral curve: the analytic form, tabulated on n equally spaced nodes
// x_i = first + (i - 1) * width / (n - 1).
struct NeutralCurveData {
    int n = 0;
    int s = 1;
    double yp1 = 0.0, ypn = 0.0;
    double first = 0.0, width = 0.0;
    NeutralForm form = NeutralForm::hfdb;
    HfdbParameters hfdb{};
    DampedDispersionParameters damped{};
};

double neutralValue(const NeutralCurveData& d, double R);
double neutralSlope(const NeutralCurveData& d, double R);

// Everything a gas file states about its five curves.
struct GasCurveData {
    std::span<const IonNodeRow> ionNodes;   // the grid and the four ion curves on it
    int ionSearchStart = 1;                 // node at which the ion curves' interval search starts
    IonCurveData sigmaU, sigmaG, piU, piG;
    NeutralCurveData neutral;
};

// The plain functions the curve records call for their analytic pieces.
struct CurveFunctions {
    CurveFunction sigmaUTail, sigmaUTailSlope, sigmaGTail, sigmaGTailSlope;
    CurveFunction piUTail, piUTailSlope, piGTail, piGTailSlope;
    CurveFunction neutral, neutralSlope;
};

// The five curve records of a gas, built in the order 2Sigma_u+, 2Sigma_g+, 2Pi_u, 2Pi_g, neutral.
ElementTables makeTables(const GasCurveData& data, const CurveFunctions& functions);

// A curve record holds plain function pointers; these bind one gas's data to them.
template <const GasCurveData& data>
struct GasCurveFunctions {
    template <IonCurveData GasCurveData::*curve>
    static double tail(double R) { return clusmin::tailValue((data.*curve).tail, R); }
    template <IonCurveData GasCurveData::*curve>
    static double slope(double R) { return clusmin::tailSlope((data.*curve).tail, R); }
    static double neutral(double R) { return clusmin::neutralValue(data.neutral, R); }
    static double neutralSlope(double R) { return clusmin::neutralSlope(data.neutral, R); }
};

// makeTables for one gas's data, as ElementProfile::makeTables holds it.
template <const GasCurveData& data>
ElementTables tablesOf() {
    using F = GasCurveFunctions<data>;
    return makeTables(data, {F::template tail<&GasCurveData::sigmaU>, F::template slope<&GasCurveData::sigmaU>,
                             F::template tail<&GasCurveData::sigmaG>, F::template slope<&GasCurveData::sigmaG>,
                             F::template tail<&GasCurveData::piU>, F::template slope<&GasCurveData::piU>,
                             F::template tail<&GasCurveData::piG>, F::template slope<&GasCurveData::piG>,
                             F::neutral, F::neutralSlope});
}

}  // namespace clusmin
