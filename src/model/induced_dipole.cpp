#include "model/induced_dipole.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "model/second_order_dual.h"

namespace clusmin {

namespace {

constexpr double dampingExponent = 0.3333333432674408;   // 1/3 in single precision, widened

template <class T>
T dot(const T& ax, const T& ay, const T& az, const T& bx, const T& by, const T& bz) {
    return ax * bx + ay * by + az * bz;
}

// The term from the positions of k, i, j, their distances and the dipole product d (alpha^2,
// damped or not): T is double for the energy, a dual number for its derivatives.
template <class T>
T idIdOfDamped(const T& d, const std::array<T, 3>& rk, const std::array<T, 3>& ri, const std::array<T, 3>& rj,
               const T& Rij, const T& Rkj, const T& Rki) {
    const T kix = rk[0] - ri[0], kiy = rk[1] - ri[1], kiz = rk[2] - ri[2];
    const T kjx = rk[0] - rj[0], kjy = rk[1] - rj[1], kjz = rk[2] - rj[2];
    const T ijx = ri[0] - rj[0], ijy = ri[1] - rj[1], ijz = ri[2] - rj[2];
    const T E = dot(kix, kiy, kiz, kjx, kjy, kjz);
    const T I = dot(kix, kiy, kiz, ijx, ijy, ijz);
    const T J = dot(kjx, kjy, kjz, ijx, ijy, ijz);
    const T P = Rij * Rkj * Rki;
    return (d / (P * P * P)) * (E - ((3.0 * I) * J) / (Rij * Rij));
}

template <class T>
T idIdOfGeometry(const ElementProfile& p, bool dampingSwitch, const std::array<T, 3>& rk,
                 const std::array<T, 3>& ri, const std::array<T, 3>& rj, const T& Rij, const T& Rkj,
                 const T& Rki) {
    using std::pow;
    T d = T(p.alphaSquared);
    if (dampingSwitch && p.dampingSupported) {
        const double rho = p.dampingLength;
        // The twelfth powers go through std::pow, like the fractional power around them.
        d = p.alphaSquared / pow((1.0 + pow(rho / Rkj, 12)) * (1.0 + pow(rho / Rki, 12)), dampingExponent);
    }
    return idIdOfDamped(d, rk, ri, rj, Rij, Rkj, Rki);
}

std::array<double, 3> position(const ClusterState& c, int k) { return {c.x[k - 1], c.y[k - 1], c.z[k - 1]}; }

bool damped(const ElementProfile& p, bool dampingSwitch) { return dampingSwitch && p.dampingSupported; }

}  // namespace

double idIdTerm(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j) {
    return idIdOfGeometry(p, dampingSwitch, position(c, k), position(c, i), position(c, j), c.distanceTable(i, j),
                          c.distanceTable(k, j), c.distanceTable(k, i));
}

void updateIdIdDamping(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, IdIdDamping& damping) {
    if (!damped(p, dampingSwitch)) return;
    const int N = atomCount(c);
    damping.q.resize(std::size_t(N) * std::size_t(N));   // sized once per workspace
    damping.logSlope.resize(damping.q.size());
    const double rho = p.dampingLength;
    for (int a = 1; a <= N; ++a)
        for (int b = 1; b <= N; ++b) {
            if (a == b) continue;
            const double R = c.distanceTable(a, b);
            const double q = 1.0 + std::pow(rho / R, 12);
            const std::size_t at = std::size_t(a - 1) * std::size_t(N) + std::size_t(b - 1);
            damping.q[at] = q;
            damping.logSlope[at] = -12.0 * (q - 1.0) / (q * R);
        }
}

void addIdIdTermGradient(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j,
                         double weight, std::span<double> gradient, const IdIdDamping& damping) {
    const int N = atomCount(c);
    const std::array<double, 3> rk = position(c, k), ri = position(c, i), rj = position(c, j);
    double ki[3], kj[3], ij[3];
    for (int q = 0; q < 3; ++q) {
        ki[q] = rk[std::size_t(q)] - ri[std::size_t(q)];
        kj[q] = rk[std::size_t(q)] - rj[std::size_t(q)];
        ij[q] = ri[std::size_t(q)] - rj[std::size_t(q)];
    }
    const double Rij = c.distanceTable(i, j), Rkj = c.distanceTable(k, j), Rki = c.distanceTable(k, i);
    const double E = dot(ki[0], ki[1], ki[2], kj[0], kj[1], kj[2]);
    const double I = dot(ki[0], ki[1], ki[2], ij[0], ij[1], ij[2]);
    const double J = dot(kj[0], kj[1], kj[2], ij[0], ij[1], ij[2]);

    // term = D F with D = d / P^3, P = Rij Rkj Rki, and F = E - 3 I J / Rij^2; d is damped by
    // (q_kj q_ki)^(-e), so ln d changes by -e d ln q / dR along the two distances from k.
    double d = p.alphaSquared, slopeKj = 0.0, slopeKi = 0.0;
    if (damped(p, dampingSwitch)) {
        const std::size_t kjAt = std::size_t(k - 1) * std::size_t(N) + std::size_t(j - 1);
        const std::size_t kiAt = std::size_t(k - 1) * std::size_t(N) + std::size_t(i - 1);
        d = p.alphaSquared / std::pow(damping.q[kjAt] * damping.q[kiAt], dampingExponent);
        slopeKj = -dampingExponent * damping.logSlope[kjAt];
        slopeKi = -dampingExponent * damping.logSlope[kiAt];
    }
    const double P = Rij * Rkj * Rki;
    const double D = d / (P * P * P);
    const double Rij2 = Rij * Rij;
    const double F = E - 3.0 * I * J / Rij2;
    const double DF = D * F;
    // Coefficients of the gradients of E, I, J and of the three distances.
    const double cE = D, cI = -3.0 * D * J / Rij2, cJ = -3.0 * D * I / Rij2;
    const double cRij = DF * (-3.0 / Rij) + D * (6.0 * I * J / (Rij2 * Rij));
    const double cRkj = DF * (slopeKj - 3.0 / Rkj), cRki = DF * (slopeKi - 3.0 / Rki);
    // dE: k kj + ki, i -kj, j -ki; dI: k ij, i ki - ij, j -ki; dJ: k ij, i kj, j -ij - kj;
    // dRij: i ij / Rij, j -ij / Rij; dRkj: k kj / Rkj, j -kj / Rkj; dRki: k ki / Rki, i -ki / Rki.
    for (int q = 0; q < 3; ++q) {
        const double uij = ij[q] / Rij, ukj = kj[q] / Rkj, uki = ki[q] / Rki;
        const double gk = cE * (kj[q] + ki[q]) + (cI + cJ) * ij[q] + cRkj * ukj + cRki * uki;
        const double gi = -cE * kj[q] + cI * (ki[q] - ij[q]) + cJ * kj[q] + cRij * uij - cRki * uki;
        const double gj = -cE * ki[q] - cI * ki[q] - cJ * (ij[q] + kj[q]) - cRij * uij - cRkj * ukj;
        gradient[std::size_t(q * N + k - 1)] += weight * gk;
        gradient[std::size_t(q * N + i - 1)] += weight * gi;
        gradient[std::size_t(q * N + j - 1)] += weight * gj;
    }
}

TripleDerivatives idIdTermDerivatives(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k,
                                      int i, int j) {
    // The term depends on the two differences a = r_k - r_i (variables 0..2) and
    // b = r_k - r_j (3..5) alone; six variables halve the work of nine.
    using D6 = Dual2<6>;
    const std::array<double, 3> rk = position(c, k), ri = position(c, i), rj = position(c, j);
    std::array<D6, 3> a, zero, aMinusB;
    for (int q = 0; q < 3; ++q) {
        a[std::size_t(q)] = dual2Variable<6>(rk[std::size_t(q)] - ri[std::size_t(q)], q);
        const D6 b = dual2Variable<6>(rk[std::size_t(q)] - rj[std::size_t(q)], 3 + q);
        aMinusB[std::size_t(q)] = a[std::size_t(q)] - b;
    }
    // With r_k at a and r_i at 0, r_j sits at a - b.
    const auto norm = [](const D6& x, const D6& y, const D6& z) { return sqrt(x * x + y * y + z * z); };
    const D6 Rki = norm(a[0], a[1], a[2]);
    const D6 Rkj = norm(a[0] - aMinusB[0], a[1] - aMinusB[1], a[2] - aMinusB[2]);
    const D6 Rij = norm(aMinusB[0], aMinusB[1], aMinusB[2]);
    const D6 term = idIdOfGeometry(p, dampingSwitch, a, zero, aMinusB, Rij, Rkj, Rki);

    // d/dr_k = d/da + d/db, d/dr_i = -d/da, d/dr_j = -d/db: row 3 m + q of the map holds the
    // weights of variables q and 3 + q.
    TripleDerivatives out;
    const double weightA[3] = {1.0, -1.0, 0.0}, weightB[3] = {1.0, 0.0, -1.0};
    for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q)
            out.gradient[std::size_t(3 * m + q)] =
                weightA[m] * term.d[std::size_t(q)] + weightB[m] * term.d[std::size_t(3 + q)];
    for (int m = 0; m < 3; ++m)
        for (int q = 0; q < 3; ++q)
            for (int mp = 0; mp < 3; ++mp)
                for (int qp = 0; qp < 3; ++qp) {
                    const double aa = hessianElement(term, q, qp), ab = hessianElement(term, q, 3 + qp);
                    const double ba = hessianElement(term, 3 + q, qp), bb = hessianElement(term, 3 + q, 3 + qp);
                    out.hessian[std::size_t(9 * (3 * m + q) + 3 * mp + qp)] =
                        weightA[m] * (weightA[mp] * aa + weightB[mp] * ab) +
                        weightB[m] * (weightA[mp] * ba + weightB[mp] * bb);
                }
    return out;
}

double idIdSum(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, const IdIdDamping* damping) {
    const int N = atomCount(c);
    const bool table = damping != nullptr && damped(p, dampingSwitch);
    const std::size_t row = std::size_t(k - 1) * std::size_t(N);
    double sum = 0.0;
    for (int i = 1; i <= N - 1; ++i) {
        if (i == k) continue;
        for (int j = i + 1; j <= N; ++j) {
            if (j == k) continue;
            if (!table) {
                sum = sum + idIdTerm(p, dampingSwitch, c, k, i, j);
                continue;
            }
            // The damping factors from the table are the ones idIdTerm forms: the same bits.
            const double d = p.alphaSquared / std::pow(damping->q[row + std::size_t(j - 1)] * damping->q[row + std::size_t(i - 1)],
                                                       dampingExponent);
            sum = sum + idIdOfDamped(d, position(c, k), position(c, i), position(c, j), c.distanceTable(i, j),
                                     c.distanceTable(k, j), c.distanceTable(k, i));
        }
    }
    return sum;
}

}  // namespace clusmin
