#include "model/induced_dipole.h"

#include <array>
#include <cmath>
#include <cstddef>

#include "model/dual_number.h"
#include "model/second_order_dual.h"

namespace clusmin {

namespace {

constexpr double dampingExponent = 0.3333333432674408;   // 1/3 in single precision, widened

template <class T>
T dot(const T& ax, const T& ay, const T& az, const T& bx, const T& by, const T& bz) {
    return ax * bx + ay * by + az * bz;
}

// The term from the positions of k, i, j and their distances: T is double for the energy, a
// dual number for its gradient.
template <class T>
T idIdOfGeometry(const ElementProfile& p, bool dampingSwitch, const std::array<T, 3>& rk,
                 const std::array<T, 3>& ri, const std::array<T, 3>& rj, const T& Rij, const T& Rkj,
                 const T& Rki) {
    using std::pow;
    const T kix = rk[0] - ri[0], kiy = rk[1] - ri[1], kiz = rk[2] - ri[2];
    const T kjx = rk[0] - rj[0], kjy = rk[1] - rj[1], kjz = rk[2] - rj[2];
    const T ijx = ri[0] - rj[0], ijy = ri[1] - rj[1], ijz = ri[2] - rj[2];
    const T E = dot(kix, kiy, kiz, kjx, kjy, kjz);
    const T I = dot(kix, kiy, kiz, ijx, ijy, ijz);
    const T J = dot(kjx, kjy, kjz, ijx, ijy, ijz);

    T d = T(p.alphaSquared);
    if (dampingSwitch && p.dampingSupported) {
        const double rho = p.dampingLength;
        // The twelfth powers go through std::pow, like the fractional power around them.
        d = p.alphaSquared / pow((1.0 + pow(rho / Rkj, 12)) * (1.0 + pow(rho / Rki, 12)), dampingExponent);
    }
    const T P = Rij * Rkj * Rki;
    return (d / (P * P * P)) * (E - ((3.0 * I) * J) / (Rij * Rij));
}

std::array<double, 3> position(const ClusterState& c, int k) { return {c.x[k - 1], c.y[k - 1], c.z[k - 1]}; }

}  // namespace

double idIdTerm(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j) {
    return idIdOfGeometry(p, dampingSwitch, position(c, k), position(c, i), position(c, j), c.distanceTable(i, j),
                          c.distanceTable(k, j), c.distanceTable(k, i));
}

void addIdIdTermGradient(const ElementProfile& p, bool dampingSwitch, const ClusterState& c, int k, int i, int j,
                         double weight, std::span<double> gradient) {
    // The independent variables are the coordinates of k (0..2), i (3..5) and j (6..8).
    using D9 = Dual<9>;
    const int atoms[3] = {k, i, j};
    std::array<D9, 3> r[3];
    for (int a = 0; a < 3; ++a) {
        const std::array<double, 3> x = position(c, atoms[a]);
        for (int q = 0; q < 3; ++q) r[a][std::size_t(q)] = dualVariable<9>(x[std::size_t(q)], 3 * a + q);
    }
    // A distance keeps its table value; its derivatives are the unit vector between the two atoms.
    const auto distance = [&](int a, int b) {
        const double R = c.distanceTable(atoms[a], atoms[b]);
        D9 d{R, {}};
        for (int q = 0; q < 3; ++q) {
            const double u = (r[a][std::size_t(q)].v - r[b][std::size_t(q)].v) / R;
            d.d[std::size_t(3 * a + q)] = u;
            d.d[std::size_t(3 * b + q)] = -u;
        }
        return d;
    };
    const D9 term =
        idIdOfGeometry(p, dampingSwitch, r[0], r[1], r[2], distance(1, 2), distance(0, 2), distance(0, 1));

    const int N = atomCount(c);
    for (int a = 0; a < 3; ++a)
        for (int q = 0; q < 3; ++q)
            gradient[std::size_t(q * N + atoms[a] - 1)] += weight * term.d[std::size_t(3 * a + q)];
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
