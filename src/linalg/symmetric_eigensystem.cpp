/*
 * Diagonalizes a real symmetric matrix by Jacobi rotations, sweeping over the strict upper
 * triangle until it is exactly zero. The eigenvalues build up in d and the product of the
 * rotations in v, while the diagonal of the input is only read and its lower triangle stays
 * untouched. symmetricEigensystem runs the same sweeps on a copy.
 */
#include "linalg/symmetric_eigensystem.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <string>

namespace clusmin {

namespace {

constexpr int sweepLimit = 100;
constexpr double thresholdFactor = 0.20000000298023224;  // 0.2f widened
constexpr double skipFactor = 100.0;

// The elementary rotation of the pair (x, y).
void rotate(double& x, double& y, double s, double tau) {
    // Each result needs both old values, hence the copies. As s * tau = 1 - c, the results equal c
    // x - s y and s x + c y, written as corrections to the old values.
    const double g = x;
    const double h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

}  // namespace

bool DJACOBI(RealMatrix& a, int n, std::span<double> d, RealMatrix& v, int& nrot, const DiagnosticSink& sink) {
    if (n > jacobiCapacity) {
        // Operator pause: show the message and wait for one line; the caller then halts.
        reportLine(sink, jacobiDimensionMessage);
        operatorPause(sink);
        return false;
    }
    assert(a.ld >= n && v.ld >= n && d.size() >= std::size_t(n));
    auto D = [&d](int i) -> double& { return d[std::size_t(i - 1)]; };
    std::array<double, jacobiCapacity> b{};
    std::array<double, jacobiCapacity> z{};
    auto Bv = [&b](int i) -> double& { return b[std::size_t(i - 1)]; };
    auto Z = [&z](int i) -> double& { return z[std::size_t(i - 1)]; };

    for (int q = 1; q <= n; ++q)
        for (int p = 1; p <= n; ++p) v(p, q) = p == q ? 1.0 : 0.0;
    for (int p = 1; p <= n; ++p) {
        Bv(p) = D(p) = a(p, p);
        Z(p) = 0.0;
    }
    nrot = 0;

    for (int i = 1; i <= sweepLimit; ++i) {
        double sm = 0.0;
        for (int p = 1; p <= n - 1; ++p)
            for (int q = p + 1; q <= n; ++q) sm += std::abs(a(p, q));
        // Exact zero is reachable because rotated and negligible elements are set to 0.0 below.
        if (sm == 0.0) return true;
        // The first three sweeps pass over small elements: n = 10 and sm = 50 give a threshold
        // near 0.1.
        const double tresh = i < 4 ? thresholdFactor * sm / double(n * n) : 0.0;
        for (int p = 1; p <= n - 1; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const double g = skipFactor * std::abs(a(p, q));
                if (i > 4 && std::abs(D(p)) + g == std::abs(D(p)) && std::abs(D(q)) + g == std::abs(D(q))) {
                    a(p, q) = 0.0;
                } else if (std::abs(a(p, q)) > tresh) {
                    double h = D(q) - D(p);
                    double t;
                    // For a dominant h the quotient is the limit of the full formula and avoids
                    // squaring a huge theta. Otherwise the smaller root is taken: diagonals 2 and
                    // 2 with element 1 give t = 1 and new diagonals 1 and 3.
                    if (std::abs(h) + g == std::abs(h)) {
                        t = a(p, q) / h;
                    } else {
                        const double theta = 0.5 * h / a(p, q);
                        t = 1.0 / (std::abs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0) t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1.0 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a(p, q);
                    Z(p) -= h;
                    Z(q) += h;
                    D(p) -= h;
                    D(q) += h;
                    a(p, q) = 0.0;
                    // Three ranges keep every access above the diagonal.
                    for (int j = 1; j <= p - 1; ++j) rotate(a(j, p), a(j, q), s, tau);
                    for (int j = p + 1; j <= q - 1; ++j) rotate(a(p, j), a(j, q), s, tau);
                    for (int j = q + 1; j <= n; ++j) rotate(a(p, j), a(q, j), s, tau);
                    for (int j = 1; j <= n; ++j) rotate(v(j, p), v(j, q), s, tau);
                    ++nrot;
                }
            }
        }
        // Rebuilding D from the sweep's summed changes keeps rounding from piling up.
        for (int p = 1; p <= n; ++p) {
            Bv(p) += Z(p);
            D(p) = Bv(p);
            Z(p) = 0.0;
        }
    }
    reportLine(sink, "too many iterations in JACOBI");
    return true;
}

bool symmetricEigensystem(int n, const RealMatrix& a, std::span<double> d, RealMatrix& v,
                          const DiagnosticSink& sink) {
    // A negative n would otherwise become a huge unsigned size.
    RealMatrix work = makeRealMatrix(std::max(n, 0));
    for (int k = 1; k <= n; ++k)
        for (int j = 1; j <= n; ++j) work(j, k) = a(j, k);
    int nrot = 0;
    return DJACOBI(work, n, d, v, nrot, sink);
}

}  // namespace clusmin
