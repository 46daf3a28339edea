/*
 * Evaluates the closed-form pieces of a gas's dimer curves and assembles its five curve records
 * from plain coefficients. Values and slopes come in pairs that branch on the same form, so a
 * change to one formula must be mirrored in its partner. makeTables stores function pointers in
 * the records, and those bound by GasCurveFunctions lead back to the tail and neutral functions
 * here. The functions keep no state between calls.
 */
#include "elements/gas_tables.h"

#include <cmath>

namespace clusmin {

namespace {

// f_k(u) of one dispersion term.
double dispersionDamping(double dampingA, double u, double c, double s, int k) {
    return integerPower(1.0 - std::exp(-(dampingA * u / s + c) * u), k);
}
// Its derivative with respect to u.
double dispersionDampingSlope(double dampingA, double u, double c, double s, int k) {
    const double e = std::exp(-(dampingA * u / s + c) * u);
    // Chain rule: the exponent is dampingA u^2 / s + c u, hence the factor 2 in its derivative. k
    // must be at least 2, because integerPower returns its argument unchanged for a zero power.
    return k * integerPower(1.0 - e, k - 1) * e * (2.0 * dampingA * u / s + c);
}

}  // namespace

double tailValue(const LongRangeTail& t, double R) {
    switch (t.form) {
    case TailForm::inverseFourth:
        return -t.C1 / integerPower(R, 4);
    case TailForm::power:
        return -t.C1 / std::pow(R, t.m1);
    case TailForm::twoPowers:
        return -(t.C1 / std::pow(R, t.m1) + t.C2 / std::pow(R, t.m2));
    case TailForm::inverseFourthTwelfth: {
        const double R4 = (R * R) * (R * R);
        // Factoring out 1/R^4 leaves C2 / R^8 + C1 in the bracket, so no call to pow is needed.
        return -(t.C2 / (R4 * R4) + t.C1) / R4;
    }
    }
    // Reached only if form holds a value outside the enumerators.
    return 0.0;
}

// The slopes m C / R^(m+1) of each term.
double tailSlope(const LongRangeTail& t, double R) {
    switch (t.form) {
    case TailForm::inverseFourth:
        return 4.0 * t.C1 / integerPower(R, 5);
    case TailForm::power:
        return t.m1 * t.C1 / std::pow(R, t.m1 + 1.0);
    case TailForm::twoPowers:
        return t.m1 * t.C1 / std::pow(R, t.m1 + 1.0) + t.m2 * t.C2 / std::pow(R, t.m2 + 1.0);
    case TailForm::inverseFourthTwelfth:
        return 12.0 * t.C2 / integerPower(R, 13) + 4.0 * t.C1 / integerPower(R, 5);
    }
    return 0.0;
}

// The sum is nested in q = 1/R^2, which is why the terms are k = 6 .. 14 in steps of two.
double dampedDispersionValue(const DampedDispersionParameters& p, double R) {
    const auto& d = p.terms;
    const double u = p.rho * R;
    // The exponential is u^overallPower exp(-overallRate u) written through the logarithm, so R
    // must be positive.
    const double K = 1.0 - std::exp(p.overallPower * std::log(u) - p.overallRate * u);
    const double f6 = dispersionDamping(p.dampingA, u, d[0].c, d[0].s, d[0].k);
    const double f8 = dispersionDamping(p.dampingA, u, d[1].c, d[1].s, d[1].k);
    const double f10 = dispersionDamping(p.dampingA, u, d[2].c, d[2].s, d[2].k);
    const double f12 = dispersionDamping(p.dampingA, u, d[3].c, d[3].s, d[3].k);
    const double f14 = dispersionDamping(p.dampingA, u, d[4].c, d[4].s, d[4].k);
    const double q = 1.0 / (R * R);
    const double dispersion =
        q * q * q * K
        * (d[0].C * f6 + (d[1].C * f8 + (d[2].C * f10 + (d[3].C * f12 + q * d[4].C * f14) * q) * q) * q);
    return p.A * std::exp(R * (p.g * R - p.b)) - dispersion;
}

double dampedDispersionSlope(const DampedDispersionParameters& p, double R) {
    const double u = p.rho * R;
    const double overall = std::exp(p.overallPower * std::log(u) - p.overallRate * u);
    const double K = 1.0 - overall;
    // d/dR of the exponent is (overallPower / u - overallRate) rho, the rho coming from u = rho R.
    const double KSlope = -overall * (p.overallPower / u - p.overallRate) * p.rho;
    double sum = 0.0, sumSlope = 0.0;
    for (const DampedDispersionTerm& t : p.terms) {
        const double f = dispersionDamping(p.dampingA, u, t.c, t.s, t.k);
        const double fSlope = dispersionDampingSlope(p.dampingA, u, t.c, t.s, t.k) * p.rho;
        sum = sum + t.C * f / integerPower(R, t.k);
        sumSlope = sumSlope + t.C * (fSlope / integerPower(R, t.k) - t.k * f / integerPower(R, t.k + 1));
    }
    // Product rule on both parts: the repulsion's exponent g R^2 - b R contributes 2 g R - b.
    return p.A * std::exp(R * (p.g * R - p.b)) * (2.0 * p.g * R - p.b) - (KSlope * sum + K * sumSlope);
}

double neutralValue(const NeutralCurveData& d, double R) {
    if (d.form == NeutralForm::dampedDispersion) return dampedDispersionValue(d.damped, R);
    return hfdbValue(d.hfdb, R);
}

double neutralSlope(const NeutralCurveData& d, double R) {
    if (d.form == NeutralForm::dampedDispersion) return dampedDispersionSlope(d.damped, R);
    return hfdbSlope(d.hfdb, R);
}

ElementTables makeTables(const GasCurveData& data, const CurveFunctions& f) {
    const auto ion = [&](double IonNodeRow::*column, const IonCurveData& c, CurveFunction tail,
                         CurveFunction tailSlope) {
        // All four ion curves take the same nodes and search start, which
        // sharedGridValuesAndSlopes relies on.
        return makeIonCurve(data.ionNodes, column, data.ionSearchStart, c.shortRange, c.yp1, c.ypn, tail, tailSlope);
    };
    ElementTables t;
    t.sigmaU = ion(&IonNodeRow::sigmaU, data.sigmaU, f.sigmaUTail, f.sigmaUTailSlope);
    t.sigmaG = ion(&IonNodeRow::sigmaG, data.sigmaG, f.sigmaGTail, f.sigmaGTailSlope);
    t.piU = ion(&IonNodeRow::piU, data.piU, f.piUTail, f.piUTailSlope);
    t.piG = ion(&IonNodeRow::piG, data.piG, f.piGTail, f.piGTailSlope);

    const NeutralCurveData& d = data.neutral;
    DiatomicCurve& v = t.neutral;
    v.n = d.n;
    v.s = d.s;
    v.yp1 = d.yp1;
    v.ypn = d.ypn;
    // With first = 4, width = 10 and n = 11, node 3 lies at 4 + 2 * 10 / 10 = 6. n must be at
    // least 2 to avoid dividing by zero, and at most maxCurveNodes.
    for (int i = 1; i <= v.n; ++i) v.x[i] = d.first + (i - 1) * d.width / (d.n - 1);
    v.analytic = f.neutral;
    v.analyticSlope = f.neutralSlope;
    // Needs the nodes, end slopes and analytic pointer set above, since it evaluates the curve at
    // each node and then builds the spline.
    tabulateAnalytic(v);
    return t;
}

}  // namespace clusmin
