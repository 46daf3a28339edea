#include "model/three_body.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "model/dual_number.h"
#include "model/second_order_dual.h"

namespace clusmin {

namespace {

// The formulas are templates on the scalar type: double for the energy, a dual number over the
// three sides for the gradient.

// Powers are plain left-to-right products.
template <class T>
T pow3(const T& r) { return r * r * r; }
template <class T>
T pow4(const T& r) { return r * r * r * r; }
template <class T>
T pow5(const T& r) { return r * r * r * r * r; }

// Cosine of the inner angle opposite the side `opposite`, between sides s1 and s2.
template <class T>
T innerCosine(const T& s1, const T& s2, const T& opposite) {
    return (s1 * s1 + s2 * s2 - opposite * opposite) / (2.0 * s1 * s2);
}

template <class T>
T cosDouble(const T& cosG) { return 2.0 * cosG * cosG - 1.0; }
template <class T>
T cosTriple(const T& cosG) { return (4.0 * cosG * cosG - 3.0) * cosG; }

// cos(g - g') of two triangle angles; their sines are not negative, and the absolute value
// absorbs rounding near 0 and pi.
template <class T>
T cosDifference(const T& cosG, const T& cosGp) {
    using std::fabs;
    using std::sqrt;
    return cosG * cosGp + sqrt(fabs((1.0 - cosG * cosG) * (1.0 - cosGp * cosGp)));
}

// The bracket of each multipole term for distinguished atom s, with t and u the others.
template <class T>
T ddqBracket(const T& cs, const T& c2s, const T& c3s, const T& ctu) {
    return (30.0 * c2s + 18.0) * ctu + 9.0 * cs - 25.0 * c3s;
}
template <class T>
T dqqBracket(const T& cs, const T& c2s, const T& c3s, const T& ctu, const T& c2tu) {
    return 70.0 * cs * c2tu + 20.0 * (1.0 - 3.0 * c2s) * ctu + 3.0 * cs + 15.0 * c3s;
}
template <class T>
T ddoBracket(const T& cs, const T& c2s, const T& c3s, const T& c4s, const T& ctu) {
    return 9.0 + 8.0 * c2s - 49.0 * c4s + 6.0 * ctu * (7.0 * c3s + 9.0 * cs);
}

// The term of the triangle with sides Rab, Rac, Rbc, for an order in 1..p.maxThreeBodyOrder.
template <class T>
T threeBodyOfSides(const ElementProfile& p, int order, const T& Rab, const T& Rac, const T& Rbc) {
    const T ca = innerCosine(Rab, Rac, Rbc);
    const T cb = innerCosine(Rab, Rbc, Rac);
    const T cc3 = innerCosine(Rac, Rbc, Rab);
    const T product = Rab * Rac * Rbc;

    T result = p.threeBodyZ[0] * (1.0 + 3.0 * ca * cb * cc3) / pow3(product);
    if (order < 2) return result;

    const T c2a = cosDouble(ca), c2b = cosDouble(cb), c2c = cosDouble(cc3);
    const T c3a = cosTriple(ca), c3b = cosTriple(cb), c3c = cosTriple(cc3);
    const T cbc = cosDifference(cb, cc3);   // cos(gb - gc), opposite atom a
    const T cac = cosDifference(ca, cc3);   // cos(ga - gc), opposite atom b
    const T cab = cosDifference(ca, cb);    // cos(ga - gb), opposite atom c

    // Distances meeting at the distinguished atom, then the opposite side.
    const T Rab4 = pow4(Rab), Rac4 = pow4(Rac), Rbc4 = pow4(Rbc);

    const double zDdq = p.threeBodyZ[1];
    const T ddq = zDdq * ddqBracket(ca, c2a, c3a, cbc) / (Rab4 * Rac4 * pow3(Rbc)) +
                  zDdq * ddqBracket(cb, c2b, c3b, cac) / (Rab4 * Rbc4 * pow3(Rac)) +
                  zDdq * ddqBracket(cc3, c2c, c3c, cab) / (Rac4 * Rbc4 * pow3(Rab));
    result = result + ddq;
    if (order < 3) return result;

    const T c2bc = cosDouble(cbc), c2ac = cosDouble(cac), c2ab = cosDouble(cab);
    const double zDqq = p.threeBodyZ[2];
    const T dqq = zDqq * dqqBracket(ca, c2a, c3a, cbc, c2bc) / (Rab4 * Rac4 * pow5(Rbc)) +
                  zDqq * dqqBracket(cb, c2b, c3b, cac, c2ac) / (Rab4 * Rbc4 * pow5(Rac)) +
                  zDqq * dqqBracket(cc3, c2c, c3c, cab, c2ab) / (Rac4 * Rbc4 * pow5(Rab));
    result = result + dqq;
    if (order < 4) return result;

    const T c4a = cosDouble(c2a), c4b = cosDouble(c2b), c4c = cosDouble(c2c);
    const double zDdo = p.threeBodyZ[3];
    const T ddo = zDdo * ddoBracket(ca, c2a, c3a, c4a, cbc) / (pow5(Rab) * pow5(Rac) * pow3(Rbc)) +
                  zDdo * ddoBracket(cb, c2b, c3b, c4b, cac) / (pow5(Rab) * pow5(Rbc) * pow3(Rac)) +
                  zDdo * ddoBracket(cc3, c2c, c3c, c4c, cab) / (pow5(Rac) * pow5(Rbc) * pow3(Rab));
    result = result + ddo;
    if (order < 5) return result;

    const T qqq = p.threeBodyZ[4] *
                  (175.0 * (c2bc + c2ab + c2ac) + 220.0 * ca * cb * cc3 - 27.0 + 490.0 * c2a * c2b * c2c) /
                  pow5(product);
    return result + qqq;
}

}  // namespace

double threeBodyTerm(const ElementProfile& p, int order, const ClusterState& c, int a, int b, int cc) {
    if (order < 1 || order > p.maxThreeBodyOrder) return 0.0;
    return threeBodyOfSides(p, order, c.distanceTable(a, b), c.distanceTable(a, cc), c.distanceTable(b, cc));
}

namespace {

// The triple-dipole term Z (1 + 3 ca cb cc) / (x y z)^3 (sides x = Rab, y = Rac, z = Rbc): its
// derivatives by the sides, each over its side, written out: three reciprocals for the dual
// numbers' dozen divisions. With the cosines' derivatives d ca / dx = 1 / y - ca / x,
// d ca / dz = -z / (x y) and their like.
std::array<double, 3> tripleDipoleSlopes(double Z, double x, double y, double z) {
    const double ix = 1.0 / x, iy = 1.0 / y, iz = 1.0 / z;
    const double ca = 0.5 * (x * x + y * y - z * z) * ix * iy;
    const double cb = 0.5 * (x * x + z * z - y * y) * ix * iz;
    const double cc = 0.5 * (y * y + z * z - x * x) * iy * iz;
    const double inverse = ix * iy * iz;
    const double scale = Z * inverse * inverse * inverse;   // Z / (x y z)^3
    const double radial = 3.0 * (1.0 + 3.0 * ca * cb * cc);   // d ln (x y z)^3 = 3 d ln(x y z)
    const double dCdx = cb * cc * (iy - ca * ix) + ca * cc * (iz - cb * ix) - ca * cb * (x * iy * iz);
    const double dCdy = cb * cc * (ix - ca * iy) - ca * cc * (y * ix * iz) + ca * cb * (iz - cc * iy);
    const double dCdz = -cb * cc * (z * ix * iy) + ca * cc * (ix - cb * iz) + ca * cb * (iy - cc * iz);
    return {scale * (3.0 * dCdx - radial * ix) * ix, scale * (3.0 * dCdy - radial * iy) * iy,
            scale * (3.0 * dCdz - radial * iz) * iz};
}

// dT/dR_s / R_s for the sides Rab, Rac, Rbc of the triple: its gradient is the sum over the
// sides (i, j) of that times r_i - r_j.
std::array<double, 3> slopesOverSides(const ElementProfile& p, int order, const ClusterState& c, int a, int b, int cc) {
    const double x = c.distanceTable(a, b), y = c.distanceTable(a, cc), z = c.distanceTable(b, cc);
    if (order == 1) return tripleDipoleSlopes(p.threeBodyZ[0], x, y, z);
    const Dual<3> term = threeBodyOfSides(p, order, dualVariable<3>(x, 0), dualVariable<3>(y, 1), dualVariable<3>(z, 2));
    return {term.d[0] / x, term.d[1] / y, term.d[2] / z};
}

}  // namespace

void addThreeBodyGradient(const ElementProfile& p, int order, const ClusterState& c, std::span<const double> population,
                          double total, std::span<double> pairSlopes, std::span<double> gradient) {
    if (order < 1 || order > p.maxThreeBodyOrder) return;
    const int N = atomCount(c);
    std::fill(pairSlopes.begin(), pairSlopes.end(), 0.0);
    const auto pair = [N](int i, int j) { return std::size_t(i - 1) * std::size_t(N) + std::size_t(j - 1); };
    for (int a = 1; a <= N - 2; ++a)
        for (int b = a + 1; b <= N - 1; ++b)
            for (int cc = b + 1; cc <= N; ++cc) {
                const double weight = total - population[std::size_t(a - 1)] - population[std::size_t(b - 1)] -
                                      population[std::size_t(cc - 1)];
                const std::array<double, 3> s = slopesOverSides(p, order, c, a, b, cc);
                pairSlopes[pair(a, b)] += weight * s[0];
                pairSlopes[pair(a, cc)] += weight * s[1];
                pairSlopes[pair(b, cc)] += weight * s[2];
            }
    const double* coordinates[3] = {c.x.data(), c.y.data(), c.z.data()};
    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j) {
            const double f = pairSlopes[pair(i, j)];
            for (int q = 0; q < 3; ++q) {
                const double delta = coordinates[q][i - 1] - coordinates[q][j - 1];
                gradient[std::size_t(q * N + i - 1)] += f * delta;
                gradient[std::size_t(q * N + j - 1)] -= f * delta;
            }
        }
}

TripleDerivatives threeBodyTermDerivatives(const ElementProfile& p, int order, const ClusterState& c, int a, int b,
                                           int cc) {
    TripleDerivatives out;
    if (order < 1 || order > p.maxThreeBodyOrder) return out;
    // The sides Rab, Rac, Rbc, each between term atoms first and second (0..2).
    const int ends[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    const int atoms[3] = {a, b, cc};
    const double* coordinates[3] = {c.x.data(), c.y.data(), c.z.data()};
    Dual2<3> side[3];
    double u[3][3];   // unit vector of side s from its second atom to its first
    for (int s = 0; s < 3; ++s) {
        const int i = atoms[ends[s][0]], j = atoms[ends[s][1]];
        const double R = c.distanceTable(i, j);
        side[s] = dual2Variable<3>(R, s);
        for (int q = 0; q < 3; ++q) u[s][q] = (coordinates[q][i - 1] - coordinates[q][j - 1]) / R;
    }
    const Dual2<3> term = threeBodyOfSides(p, order, side[0], side[1], side[2]);

    // dR_s/dx, as nine coordinates.
    double J[3][9] = {};
    for (int s = 0; s < 3; ++s)
        for (int q = 0; q < 3; ++q) {
            J[s][3 * ends[s][0] + q] = u[s][q];
            J[s][3 * ends[s][1] + q] = -u[s][q];
        }
    for (int r = 0; r < 9; ++r) {
        double g = 0.0;
        for (int s = 0; s < 3; ++s) g += term.d[std::size_t(s)] * J[s][r];
        out.gradient[std::size_t(r)] = g;
    }
    // sum_st T_st J_s J_t^T + sum_s T_s d2R_s, with d2R/dr dr = (1 - u u^T) / R on the side's atoms.
    for (int r = 0; r < 9; ++r)
        for (int col = 0; col < 9; ++col) {
            double sum = 0.0;
            for (int s = 0; s < 3; ++s)
                for (int t = 0; t < 3; ++t) sum += hessianElement(term, s, t) * (J[s][r] * J[t][col]);
            out.hessian[std::size_t(9 * r + col)] = sum;
        }
    for (int s = 0; s < 3; ++s) {
        const double f = term.d[std::size_t(s)] / side[s].v;
        for (int e = 0; e < 2; ++e)
            for (int ep = 0; ep < 2; ++ep) {
                const double sign = e == ep ? 1.0 : -1.0;
                for (int q = 0; q < 3; ++q)
                    for (int qp = 0; qp < 3; ++qp) {
                        const double block = (q == qp ? 1.0 : 0.0) - u[s][q] * u[s][qp];
                        out.hessian[std::size_t(9 * (3 * ends[s][e] + q) + 3 * ends[s][ep] + qp)] +=
                            sign * f * block;
                    }
            }
    }
    return out;
}

void threeBodySums(const ElementProfile& p, int order, const ClusterState& c, std::span<double> sums) {
    const int N = atomCount(c);
    std::fill(sums.begin(), sums.begin() + N, 0.0);
    double* sum = sums.data();
    for (int a = 1; a <= N - 2; ++a)
        for (int b = a + 1; b <= N - 1; ++b)
            for (int cc = b + 1; cc <= N; ++cc) {
                const double term = threeBodyTerm(p, order, c, a, b, cc);
                // Every other atom's sum in triple order: the runs of atoms between the triple's.
                const int own[4] = {a - 1, b - 1, cc - 1, N};
                for (int k = 0, r = 0; r < 4; k = own[r++] + 1)
                    for (; k < own[r]; ++k) sum[k] = sum[k] + term;
            }
}

}  // namespace clusmin
