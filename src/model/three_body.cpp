#include "model/three_body.h"

#include <cmath>

namespace clusmin {

namespace {

// Powers are plain left-to-right products.
double pow3(double r) { return r * r * r; }
double pow4(double r) { return r * r * r * r; }
double pow5(double r) { return r * r * r * r * r; }

// Cosine of the inner angle opposite the side `opposite`, between sides s1 and s2.
double innerCosine(double s1, double s2, double opposite) {
    return (s1 * s1 + s2 * s2 - opposite * opposite) / (2.0 * s1 * s2);
}

double cosDouble(double cosG) { return 2.0 * cosG * cosG - 1.0; }
double cosTriple(double cosG) { return (4.0 * cosG * cosG - 3.0) * cosG; }

// cos(g - g') of two triangle angles; their sines are not negative, and the absolute value
// absorbs rounding near 0 and pi.
double cosDifference(double cosG, double cosGp) {
    return cosG * cosGp + std::sqrt(std::fabs((1.0 - cosG * cosG) * (1.0 - cosGp * cosGp)));
}

// The bracket of each multipole term for distinguished atom s, with t and u the others.
double ddqBracket(double cs, double c2s, double c3s, double ctu) {
    return (30.0 * c2s + 18.0) * ctu + 9.0 * cs - 25.0 * c3s;
}
double dqqBracket(double cs, double c2s, double c3s, double ctu, double c2tu) {
    return 70.0 * cs * c2tu + 20.0 * (1.0 - 3.0 * c2s) * ctu + 3.0 * cs + 15.0 * c3s;
}
double ddoBracket(double cs, double c2s, double c3s, double c4s, double ctu) {
    return 9.0 + 8.0 * c2s - 49.0 * c4s + 6.0 * ctu * (7.0 * c3s + 9.0 * cs);
}

}  // namespace

double threeBodyTerm(const ElementProfile& p, int order, const ClusterState& c, int a, int b, int cc) {
    if (order < 1 || order > p.maxThreeBodyOrder) return 0.0;
    const double Rab = c.distanceTable(a, b);
    const double Rac = c.distanceTable(a, cc);
    const double Rbc = c.distanceTable(b, cc);

    const double ca = innerCosine(Rab, Rac, Rbc);
    const double cb = innerCosine(Rab, Rbc, Rac);
    const double cc3 = innerCosine(Rac, Rbc, Rab);
    const double product = Rab * Rac * Rbc;

    double result = p.threeBodyZ[0] * (1.0 + 3.0 * ca * cb * cc3) / pow3(product);
    if (order < 2) return result;

    const double c2a = cosDouble(ca), c2b = cosDouble(cb), c2c = cosDouble(cc3);
    const double c3a = cosTriple(ca), c3b = cosTriple(cb), c3c = cosTriple(cc3);
    const double cbc = cosDifference(cb, cc3);   // cos(gb - gc), opposite atom a
    const double cac = cosDifference(ca, cc3);   // cos(ga - gc), opposite atom b
    const double cab = cosDifference(ca, cb);    // cos(ga - gb), opposite atom c

    // Distances meeting at the distinguished atom, then the opposite side.
    const double Rab4 = pow4(Rab), Rac4 = pow4(Rac), Rbc4 = pow4(Rbc);

    const double zDdq = p.threeBodyZ[1];
    const double ddq = zDdq * ddqBracket(ca, c2a, c3a, cbc) / (Rab4 * Rac4 * pow3(Rbc)) +
                       zDdq * ddqBracket(cb, c2b, c3b, cac) / (Rab4 * Rbc4 * pow3(Rac)) +
                       zDdq * ddqBracket(cc3, c2c, c3c, cab) / (Rac4 * Rbc4 * pow3(Rab));
    result = result + ddq;
    if (order < 3) return result;

    const double c2bc = cosDouble(cbc), c2ac = cosDouble(cac), c2ab = cosDouble(cab);
    const double zDqq = p.threeBodyZ[2];
    const double dqq = zDqq * dqqBracket(ca, c2a, c3a, cbc, c2bc) / (Rab4 * Rac4 * pow5(Rbc)) +
                       zDqq * dqqBracket(cb, c2b, c3b, cac, c2ac) / (Rab4 * Rbc4 * pow5(Rac)) +
                       zDqq * dqqBracket(cc3, c2c, c3c, cab, c2ab) / (Rac4 * Rbc4 * pow5(Rab));
    result = result + dqq;
    if (order < 4) return result;

    const double c4a = cosDouble(c2a), c4b = cosDouble(c2b), c4c = cosDouble(c2c);
    const double zDdo = p.threeBodyZ[3];
    const double ddo = zDdo * ddoBracket(ca, c2a, c3a, c4a, cbc) / (pow5(Rab) * pow5(Rac) * pow3(Rbc)) +
                       zDdo * ddoBracket(cb, c2b, c3b, c4b, cac) / (pow5(Rab) * pow5(Rbc) * pow3(Rac)) +
                       zDdo * ddoBracket(cc3, c2c, c3c, c4c, cab) / (pow5(Rac) * pow5(Rbc) * pow3(Rab));
    result = result + ddo;
    if (order < 5) return result;

    const double qqq = p.threeBodyZ[4] *
                       (175.0 * (c2bc + c2ab + c2ac) + 220.0 * ca * cb * cc3 - 27.0 + 490.0 * c2a * c2b * c2c) /
                       pow5(product);
    return result + qqq;
}

double threeBodySum(const ElementProfile& p, int order, const ClusterState& c, int k) {
    const int N = atomCount(c);
    double sum = 0.0;
    for (int a = 1; a <= N - 2; ++a) {
        if (a == k) continue;
        for (int b = a + 1; b <= N - 1; ++b) {
            if (b == k) continue;
            for (int cc = b + 1; cc <= N; ++cc) {
                if (cc == k) continue;
                sum = sum + threeBodyTerm(p, order, c, a, b, cc);
            }
        }
    }
    return sum;
}

}  // namespace clusmin
