#include "model/induced_dipole.h"

#include <cmath>

namespace clusmin {

namespace {

constexpr double dampingExponent = 0.3333333432674408;   // 1/3 in single precision, widened

double dot(double ax, double ay, double az, double bx, double by, double bz) {
    return ax * bx + ay * by + az * bz;
}

}  // namespace

double idIdTerm(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j) {
    const double kix = c.x[k - 1] - c.x[i - 1], kiy = c.y[k - 1] - c.y[i - 1], kiz = c.z[k - 1] - c.z[i - 1];
    const double kjx = c.x[k - 1] - c.x[j - 1], kjy = c.y[k - 1] - c.y[j - 1], kjz = c.z[k - 1] - c.z[j - 1];
    const double ijx = c.x[i - 1] - c.x[j - 1], ijy = c.y[i - 1] - c.y[j - 1], ijz = c.z[i - 1] - c.z[j - 1];
    const double E = dot(kix, kiy, kiz, kjx, kjy, kjz);
    const double I = dot(kix, kiy, kiz, ijx, ijy, ijz);
    const double J = dot(kjx, kjy, kjz, ijx, ijy, ijz);

    const double Rij = c.distanceTable(i, j);
    const double Rkj = c.distanceTable(k, j);
    const double Rki = c.distanceTable(k, i);

    double d = p.alphaSquared;
    if (dampingSwitch && p.dampingSupported) {
        const double rho = p.dampingLength;
        // The twelfth powers go through std::pow, like the fractional power around them.
        d = p.alphaSquared /
            std::pow((1.0 + std::pow(rho / Rkj, 12)) * (1.0 + std::pow(rho / Rki, 12)), dampingExponent);
    }
    const double P = Rij * Rkj * Rki;
    return (d / (P * P * P)) * (E - ((3.0 * I) * J) / (Rij * Rij));
}

double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k) {
    const int N = atomCount(c);
    double sum = 0.0;
    for (int i = 1; i <= N - 1; ++i) {
        if (i == k) continue;
        for (int j = i + 1; j <= N; ++j) {
            if (j == k) continue;
            sum = sum + idIdTerm(p, dampingSwitch, c, k, i, j);
        }
    }
    return sum;
}

}  // namespace clusmin
