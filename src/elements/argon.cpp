/*
 * Supplies the argon data: four ion curves and one neutral curve, with the constants of the
 * element profile. The ion curves are splines through a shared node table, continued inwards by a
 * short-range formula and outwards by analytic tails. The neutral curve is a closed formula,
 * tabulated on its own grid and used directly outside it. The value functions are paired with
 * hand-derived slopes, so a change to a formula has to be made in both. The tables are built when
 * the profile's makeTables is called.
 */
#include "elements/element_profile.h"

#include <cmath>

namespace clusmin {

namespace {

// One row of the ion tables: node (a single-precision decimal) and the four curves, hartree.

constexpr IonNodeRow ionNodes[] = {
    {2.0f, 2.4112485548388296, 1.1860414125418903, 2.3745553704563367, 3.4524970171138003},
    {2.5f, 1.3778091731604971, 0.6726474079143466, 1.1990007430456546, 1.648463678779083},
    {3.0f, 0.7872925890761606, 0.26341317718140145, 0.540531800029487, 0.7612048601563326},
    {3.5f, 0.40381622314453125, 0.046894073486328125, 0.21407318115234375, 0.335601806640625},
    {4.0f, 0.2072296142578125, -0.033321380615234375, 0.07117462158203125, 0.14000701904296875},
    {4.25f, 0.14870071411132812, -0.04673004150390625, 0.03629302978515625, 0.08814620971679688},
    {4.4f, 0.12204742431640625, -0.050144195556640625, 0.022335052490234375, 0.06609725952148438},
    {4.56f, 0.09906768798828125, -0.051143646240234375, 0.011669158935546875, 0.04821014404296875},
    {5.0f, 0.056392669677734375, -0.04625701904296875, -0.003509521484375, 0.018772125244140625},
    {5.5f, 0.03037261962890625, -0.03572845458984375, -0.0079193115234375, 0.004852294921875},
    {6.0f, 0.0167999267578125, -0.025493621826171875, -0.00736236572265625, -4.57763671875e-05},
    {7.0f, 0.005275726318359375, -0.011608123779296875, -0.00406646728515625, -0.001651763916015625},
    {8.0f, 0.00159454345703125, -0.0049285888671875, -0.001842498779296875, -0.001033782958984375},
    {9.0f, 0.0004425048828125, -0.0020294189453125, -0.000766754150390625, -0.00048828125},
    {10.0f, 2.288818359375e-05, -0.00087738037109375, -0.00038909912109375, -0.00029754638671875},
    {11.0f, -0.00011444091796875, -0.000446319580078125, -0.00026702880859375, -0.000232696533203125},
    {12.0f, -0.00014495849609375, -0.000263214111328125, -0.000209808349609375, -0.00019073486328125},
    {13.5f, -0.0001373291015625, -0.00016021728515625, -0.000148773193359375, -0.000141143798828125},
    {15.0f, -9.1552734375e-05, -9.1552734375e-05, -9.5367431640625e-05, -9.5367431640625e-05},
    {17.5f, -5.7220458984375e-05, -6.103515625e-05, -6.103515625e-05, -6.103515625e-05},
    {20.0f, -4.1961669921875e-05, -3.4332275390625e-05, -4.57763671875e-05, -4.1961669921875e-05},
    {25.0f, -2.288818359375e-05, -1.52587890625e-05, -2.6702880859375e-05, -2.288818359375e-05},
    {30.0f, -1.277086230588803e-05, -6.126259116892439e-06, -1.0737456880736562e-05, -1.5164210086324863e-05},
};

constexpr int ionNodeCount = 23;
// Stops the build if a row is added or lost without the count being changed to match.
static_assert(sizeof(ionNodes) / sizeof(ionNodes[0]) == ionNodeCount);

// Charge-induced dipole tail with a steep correction: -(C4 / R^4 + C12 / R^12).
constexpr double sigmaUC4 = 4.961719989776611, sigmaUC12 = 360786048.0;
double sigmaUTail(double R) {
    const double R4 = (R * R) * (R * R);
    // The common factor 1 / R^4 is taken out. At R = 30, R^4 is 810000 and the C12 part adds about
    // 0.00055 to 4.96172, giving -6.12626e-06, the sigmaU value in the last node row. Curve and
    // tail therefore meet without a jump.
    return -(sigmaUC12 / (R4 * R4) + sigmaUC4) / R4;
}
double sigmaUTailSlope(double R) {
    // The derivative of -C / R^m is m C / R^(m+1), so the slope is positive: the tail rises
    // towards zero.
    return 12.0 * sigmaUC12 / integerPower(R, 13) + 4.0 * sigmaUC4 / integerPower(R, 5);
}

// Two-term tails -(C_1 / R^m1 + C_2 / R^m2) with fitted real exponents.
struct TwoTermTail {
    // Both coefficients are stored positive and the sign is applied in tail(). In the three sets
    // below m1 is the smaller exponent, so the first term governs at large R while the second
    // matters near the join.
    double C1, m1, C2, m2;
};
constexpr TwoTermTail sigmaG{0.14889000356197357, 2.7530899047851562, 16232000520192.0, 15.828660011291504};
constexpr TwoTermTail piG{0.5417199730873108, 3.183809995651245, 1.4893999542239232e+16, 20.699800491333008};
constexpr TwoTermTail piU{0.15362000465393066, 2.711780071258545, 4.0709998912389587e+21, 26.883760452270508};

double tail(const TwoTermTail& t, double R) { return -(t.C1 / std::pow(R, t.m1) + t.C2 / std::pow(R, t.m2)); }
double tailSlope(const TwoTermTail& t, double R) {
    return t.m1 * t.C1 / std::pow(R, t.m1 + 1.0) + t.m2 * t.C2 / std::pow(R, t.m2 + 1.0);
}

// These wrappers fix the parameter set, since a CurveFunction is called with R alone.
double sigmaGTail(double R) { return tail(sigmaG, R); }
double piGTail(double R) { return tail(piG, R); }
double piUTail(double R) { return tail(piU, R); }
double sigmaGTailSlope(double R) { return tailSlope(sigmaG, R); }
double piGTailSlope(double R) { return tailSlope(piG, R); }
double piUTailSlope(double R) { return tailSlope(piU, R); }

// Douketis-type damping of the R^-k dispersion term at u = rho R; c = 2.1/k, s = sqrt(k).
constexpr double dampingA = 0.10899999737739563;
double dispersionDamping(double u, double c, double s, int k) {
    // Near u = 0 the base is about c u, so the k-th power cancels the R^-k of its dispersion term
    // and the product stays finite. At large u the factor tends to 1 and the term is undamped.
    return integerPower(1.0 - std::exp(-(dampingA * u / s + c) * u), k);
}
// Its derivative with respect to u.
double dispersionDampingSlope(double u, double c, double s, int k) {
    const double e = std::exp(-(dampingA * u / s + c) * u);
    // Chain rule: the exponent is -(A u^2 / s + c u), whose derivative brings down the factor 2 A
    // u / s + c. The result is per unit of u, so callers multiply by rho to get a slope in R.
    return k * integerPower(1.0 - e, k - 1) * e * (2.0 * dampingA * u / s + c);
}

// Repulsion plus damped dispersion (k = 6 .. 14), with an extra overall damping K(rho R).
constexpr double neutralA = 39.64122772216797, neutralB = 1.2722057104110718, neutralG = -0.04704476147890091;
constexpr double neutralRho = 1.1069999933242798;
// They enter as K = 1 - u^overallPower exp(-overallRate u); at u = 1 this is 1 - exp(-0.78), about
// 0.54.
constexpr double overallPower = 1.6799999475479126, overallRate = 0.7799999713897705;
struct DispersionTerm {
    double C, c, s;
    int k;
};
// The columns are C, c, s and k; for k = 6, c = 2.1 / 6 = 0.35 and s = sqrt(6) = 2.449.
// neutralCurve picks the rows by position and writes the powers out as literals, while
// neutralCurveSlope loops and reads k, so a row added or moved here needs a change in neutralCurve
// too.
constexpr DispersionTerm dispersionTerms[] = {
    {63.5, 0.3499999940395355, 2.449489742783178, 6},
    {1510.0, 0.26249998807907104, 2.8284271247461903, 8},
    {48000.0, 0.20999999344348907, 3.1622776601683795, 10},
    {2069581.25, 0.17499999701976776, 3.4641016151377544, 12},
    {116670632.0, 0.14999999105930328, 3.7416573867739413, 14},
};

// R must be positive, because the formula takes the logarithm of rho R and divides by R^2.
double neutralCurve(double R) {
    constexpr double A = neutralA, b = neutralB, g = neutralG;
    constexpr double rho = neutralRho;
    constexpr double C6 = dispersionTerms[0].C, C8 = dispersionTerms[1].C, C10 = dispersionTerms[2].C,
                     C12 = dispersionTerms[3].C, C14 = dispersionTerms[4].C;
    const double u = rho * R;
    // The exponential of a logarithm is u^overallPower exp(-overallRate u), worked out in a single
    // call.
    const double K = 1.0 - std::exp(overallPower * std::log(u) - overallRate * u);
    const double f6 = dispersionDamping(u, dispersionTerms[0].c, dispersionTerms[0].s, 6);
    const double f8 = dispersionDamping(u, dispersionTerms[1].c, dispersionTerms[1].s, 8);
    const double f10 = dispersionDamping(u, dispersionTerms[2].c, dispersionTerms[2].s, 10);
    const double f12 = dispersionDamping(u, dispersionTerms[3].c, dispersionTerms[3].s, 12);
    const double f14 = dispersionDamping(u, dispersionTerms[4].c, dispersionTerms[4].s, 14);
    const double q = 1.0 / (R * R);
    // Nested in q = 1 / R^2: the leading q^3 gives R^-6, and each level inwards adds a factor
    // R^-2, ending at R^-14 for C14.
    const double dispersion =
        q * q * q * K * (C6 * f6 + (C8 * f8 + (C10 * f10 + (C12 * f12 + q * C14 * f14) * q) * q) * q);
    return A * std::exp(R * (g * R - b)) - dispersion;
}

// The dispersion is K(u) sum_k C_k f_k(u) / R^k with u = rho R.
double neutralCurveSlope(double R) {
    const double u = neutralRho * R;
    const double overall = std::exp(overallPower * std::log(u) - overallRate * u);
    const double K = 1.0 - overall;
    // Differentiating u^p exp(-r u) gives the same expression times (p / u - r); the factor rho
    // turns the derivative in u into one in R.
    const double KSlope = -overall * (overallPower / u - overallRate) * neutralRho;
    double sum = 0.0, sumSlope = 0.0;
    for (const DispersionTerm& t : dispersionTerms) {
        const double f = dispersionDamping(u, t.c, t.s, t.k);
        const double fSlope = dispersionDampingSlope(u, t.c, t.s, t.k) * neutralRho;
        sum = sum + t.C * f / integerPower(R, t.k);
        // The quotient rule for f / R^k. fSlope already contains rho, so both parts are
        // derivatives in R.
        sumSlope = sumSlope + t.C * (fSlope / integerPower(R, t.k) - t.k * f / integerPower(R, t.k + 1));
    }
    // The repulsion has the exponent g R^2 - b R, whose derivative is 2 g R - b. The dispersion is
    // subtracted as a product of K and the sum, hence two parts.
    return neutralA * std::exp(R * (neutralG * R - neutralB)) * (2.0 * neutralG * R - neutralB)
         - (KSlope * sum + K * sumSlope);
}

DiatomicCurve ionCurve(double IonNodeRow::*column, const ShortRangeContinuation& shortRange, double yp1,
                       double ypn, CurveFunction longRange, CurveFunction longRangeSlope) {
    // The 12 is the node where the interval search starts, R = 7 with nodes counted from 1. The
    // four ion curves get the same rows and the same start node, which sharedGridValuesAndSlopes
    // requires.
    return makeIonCurve(ionNodes, column, 12, shortRange, yp1, ypn, longRange, longRangeSlope);
}

ElementTables makeTables() {
    ElementTables t;
    // The two numbers after the continuation constants are the end slopes of the spline at R = 2
    // and R = 30. The second agrees with the tail: 4 * 4.96172 / 30^5 plus a small C12 part is
    // about 8.17e-07, so the slope is continuous at the join as well.
    t.sigmaU = ionCurve(&IonNodeRow::sigmaU,
                        {3.3752200603485107, 0.21689000725746155, -0.15127000212669373, 7.6351399421691895,
                         1490.5308837890625, 0.0},
                        -1.0461499691009521, 8.170159730980231e-07, sigmaUTail, sigmaUTailSlope);
    t.sigmaG = ionCurve(&IonNodeRow::sigmaG,
                        {22.617969512939453, 1.1193000078201294, 0.0, 9.82487964630127, 0.0, 27171.6484375},
                        -2.699270009994507, 1.1720100019374513e-06, sigmaGTail, sigmaGTailSlope);
    t.piU = ionCurve(&IonNodeRow::piU,
                     {52.55255126953125, 1.2699099779129028, -0.04571999981999397, 8.725370407104492,
                      286.9962158203125, 0.0},
                     -5.016479969024658, 1.3707300468013273e-06, piUTail, piUTailSlope);
    t.piG = ionCurve(&IonNodeRow::piG,
                     {20.407590866088867, 0.8811600208282471, -0.09689000248908997, 7.642509937286377,
                      529.6130981445312, 0.0},
                     -3.0388100147247314, 1.1395300134608988e-06, piGTail, piGTailSlope);

    DiatomicCurve& v = t.neutral;
    v.n = 29;
    // The search starts at node 11, which is R = 12 on this grid.
    v.s = 11;
    v.yp1 = -3.7375903129577637;
    v.ypn = 1.806343874477534e-08;
    // Nodes are counted from 1 and spaced by 1, so the grid runs from R = 2 to R = 30.
    for (int i = 1; i <= v.n; ++i) v.x[i] = 1.0 + i;
    v.analytic = neutralCurve;
    v.analyticSlope = neutralCurveSlope;
    // Must come last: it evaluates `analytic` at the nodes and fits the spline with the count and
    // end slopes set above.
    tabulateAnalytic(v);
    return t;
}

// Designated initializers have to keep the order in which ElementProfile declares its members.
constexpr ElementProfile profile{
    .symbol = "Ar",
    .spinOrbitLambda = 0.0021461607608981984,
    .alphaSquared = 122.78399658203125,
    .dampingSupported = true,
    .dampingLength = 6.0,
    .threeBodyZ = {528.0, 150.84375, 889.453125, 0.0, 0.0},
    .maxThreeBodyOrder = 3,
    .makeTables = makeTables,
};

}  // namespace

// The profile has static storage, so the reference stays valid for the whole process.
const ElementProfile& argonProfile() { return profile; }

}  // namespace clusmin
