#include "model/hamiltonian_hessian.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>

#include "elements/diatomic_curve.h"
#include "model/hamiltonian.h"
#include "model/induced_dipole.h"
#include "model/second_order_dual.h"
#include "model/spin_orbit_field.h"
#include "model/three_body.h"

namespace clusmin {

namespace {

using D3 = Dual2<3>;
using Amplitude = std::complex<double>;

// The six distinct elements of a pair block, xx yy zz xy xz yz, and their 3 x 3 places.
constexpr int elementRow[6] = {0, 1, 2, 0, 0, 1};
constexpr int elementColumn[6] = {0, 1, 2, 1, 2, 2};
constexpr int elementAt[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

// pi I + (sigma - pi) r r^T / R^2 as functions of r = r_j - r_i: the block the polar-angle
// tables build, written in the vector so that it differentiates twice.
std::array<D3, 6> blockOf(const D3& sigma, const D3& pi, const std::array<D3, 3>& r, const D3& R2) {
    std::array<D3, 6> e;
    const D3 turn = (sigma - pi) / R2;
    for (int m = 0; m < 6; ++m) {
        const int a = elementRow[m], b = elementColumn[m];
        e[std::size_t(m)] = turn * (r[std::size_t(a)] * r[std::size_t(b)]);
        if (a == b) e[std::size_t(m)] = e[std::size_t(m)] + pi;
    }
    return e;
}

D3 curveOf(const DiatomicCurve& curve, const D3& R) {
    const CurveDerivatives c = curveDerivatives(curve, R.v);
    return chain(R, c.value, c.slope, c.curvature);
}

struct Context {
    int N, spins, order;
    const Complex* psi;
    std::span<Amplitude> W;
    RealMatrix& direct;

    int coordinate(int k, int q) const { return q * N + k - 1; }   // 0-based, q 0..2
    Amplitude amplitude(int k, int q, int s) const {
        const Complex& c = psi[basisIndex(k, q + 1, s, N) - 1];
        return {c.re, c.im};
    }
    Amplitude& w(int k, int q, int s, int column) {
        return W[std::size_t(basisIndex(k, q + 1, s, N) - 1) + std::size_t(column) * std::size_t(order)];
    }
    // Column `column` gains f times psi on atom k.
    void addAtomShift(int column, int k, double f) {
        for (int s = 1; s <= spins; ++s)
            for (int q = 0; q < 3; ++q) w(k, q, s, column) += f * amplitude(k, q, s);
    }
    // The 9 x 9 Hessian of a term of the atoms t, weighted, into direct.
    void addTriple(const int t[3], const TripleDerivatives& d, double weight) {
        for (int m = 0; m < 3; ++m)
            for (int q = 0; q < 3; ++q)
                for (int mp = 0; mp < 3; ++mp)
                    for (int qp = 0; qp < 3; ++qp)
                        direct(coordinate(t[m], q) + 1, coordinate(t[mp], qp) + 1) +=
                            weight * d.hessian[std::size_t(9 * (3 * m + q) + 3 * mp + qp)];
    }
};

// Re(conj(a) b) summed over both spins for orbital q of atom k and q' of atom l (0-based q).
double overlap(const Context& x, int k, int q, int l, int qp) {
    double sum = 0.0;
    for (int s = 1; s <= 2; ++s) {
        const Amplitude a = x.amplitude(k, q, s), b = x.amplitude(l, qp, s);
        sum = sum + (a.real() * b.real() + a.imag() * b.imag());
    }
    return sum;
}

void addPair(const ModelSettings& model, const ClusterState& cluster, Context& x, int i, int j, double others) {
    const double* coordinates[3] = {cluster.x.data(), cluster.y.data(), cluster.z.data()};
    std::array<D3, 3> r;
    for (int q = 0; q < 3; ++q) r[std::size_t(q)] = dual2Variable<3>(coordinates[q][j - 1] - coordinates[q][i - 1], q);
    const D3 R2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const D3 R = sqrt(R2);

    const ElementTables& t = model.curves;
    const D3 sigmaG = curveOf(t.sigmaG, R), sigmaU = curveOf(t.sigmaU, R);
    const D3 piG = curveOf(t.piG, R), piU = curveOf(t.piU, R);
    const D3 V0 = curveOf(t.neutral, R);
    const std::array<D3, 6> onSite = blockOf((sigmaU + sigmaG) / 2.0, (piU + piG) / 2.0, r, R2);
    const std::array<D3, 6> transfer = blockOf((sigmaU - sigmaG) / 2.0, (piU - piG) / 2.0, r, R2);

    // First derivatives: column (j, c) gains the derivative blocks times psi, column (i, c)
    // loses them. The neutral pair energy sits on every atom but i and j: less a common shift,
    // -V0' on i and j.
    for (int c = 0; c < 3; ++c) {
        const int up = x.coordinate(j, c), down = x.coordinate(i, c);
        for (int s = 1; s <= x.spins; ++s)
            for (int q = 0; q < 3; ++q) {
                Amplitude atI = -V0.d[std::size_t(c)] * x.amplitude(i, q, s);
                Amplitude atJ = -V0.d[std::size_t(c)] * x.amplitude(j, q, s);
                for (int qp = 0; qp < 3; ++qp) {
                    const int m = elementAt[q][qp];
                    const double on = onSite[std::size_t(m)].d[std::size_t(c)];
                    const double tr = transfer[std::size_t(m)].d[std::size_t(c)];
                    atI += on * x.amplitude(i, qp, s) + tr * x.amplitude(j, qp, s);
                    atJ += on * x.amplitude(j, qp, s) + tr * x.amplitude(i, qp, s);
                }
                x.w(i, q, s, up) += atI;
                x.w(j, q, s, up) += atJ;
                x.w(i, q, s, down) -= atI;
                x.w(j, q, s, down) -= atJ;
            }
    }

    // Second derivatives: the blocks contracted with the densities psi meets them with (an
    // off-diagonal element twice), the neutral energy with the population off the pair.
    std::array<double, 6> onWeight, transferWeight;
    for (int m = 0; m < 6; ++m) {
        const int a = elementRow[m], b = elementColumn[m];
        const double both = overlap(x, i, a, i, b) + overlap(x, j, a, j, b);
        const double X = overlap(x, j, a, i, b) + overlap(x, j, b, i, a);
        onWeight[std::size_t(m)] = a == b ? both : 2.0 * both;
        transferWeight[std::size_t(m)] = a == b ? X : 2.0 * X;
    }
    for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d) {
            double K = others * hessianElement(V0, c, d);
            for (int m = 0; m < 6; ++m)
                K += onWeight[std::size_t(m)] * hessianElement(onSite[std::size_t(m)], c, d) +
                     transferWeight[std::size_t(m)] * hessianElement(transfer[std::size_t(m)], c, d);
            const int jc = x.coordinate(j, c) + 1, jd = x.coordinate(j, d) + 1;
            const int ic = x.coordinate(i, c) + 1, id = x.coordinate(i, d) + 1;
            x.direct(jc, jd) += K;
            x.direct(ic, id) += K;
            x.direct(ic, jd) -= K;
            x.direct(jc, id) -= K;
        }
}

}  // namespace

void hamiltonianSecondOrder(const ModelSettings& model, const ClusterState& cluster, const Complex* psi, int spins,
                            std::span<std::complex<double>> W, RealMatrix& direct, GradientScratch& scratch) {
    const ModelSwitches& m = model.switches;
    const ElementProfile& profile = *model.profile;
    const int N = atomCount(cluster), dim = 3 * N;
    const int order = spins * dim;
    assert(int(W.size()) >= order * dim && direct.ld == dim);
    std::fill(W.begin(), W.begin() + std::ptrdiff_t(order) * dim, Amplitude{});
    std::fill(direct.a.begin(), direct.a.end(), 0.0);
    Context x{N, spins, order, psi, W, direct};

    double total = 0.0;
    for (int k = 1; k <= N; ++k) {
        double n = 0.0;
        for (int q = 0; q < 3; ++q) n += overlap(x, k, q, k, q);
        scratch.population[std::size_t(k - 1)] = n;
        total += n;
    }
    const auto population = [&](int k) { return scratch.population[std::size_t(k - 1)]; };

    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j) addPair(model, cluster, x, i, j, total - population(i) - population(j));

    // The sum of atom k sits on its diagonal: its gradient shifts k in every column.
    if (m.inducedDipoleSwitch) {
        updateIdIdDamping(profile, m.dampingSwitch, cluster, scratch.idIdDamping);
        addIdIdSecondOrder(profile, m.dampingSwitch, cluster, scratch.idIdDamping, scratch.population, direct,
                           scratch.idIdSecondOrder);
        for (int k = 1; k <= N; ++k) {
            const double* g = scratch.idIdSecondOrder.gradients.data() + std::size_t(k - 1) * std::size_t(dim);
            for (int c = 0; c < dim; ++c) x.addAtomShift(c, k, g[c]);
        }
    }

    // A triple's dispersion sits on every atom outside it: less a common shift, minus on its own.
    if (m.threeBodySwitch) {
        for (int a = 1; a <= N - 2; ++a)
            for (int b = a + 1; b <= N - 1; ++b)
                for (int c = b + 1; c <= N; ++c) {
                    const TripleDerivatives d = threeBodyTermDerivatives(profile, m.threeBodyOrder, cluster, a, b, c);
                    const int t[3] = {a, b, c};
                    for (int e = 0; e < 3; ++e)
                        for (int q = 0; q < 3; ++q)
                            for (int own = 0; own < 3; ++own)
                                x.addAtomShift(x.coordinate(t[e], q), t[own], -d.gradient[std::size_t(3 * e + q)]);
                    x.addTriple(t, d, total - population(a) - population(b) - population(c));
                }
    }

    // F (x_k - mean x): linear, so only first derivatives; the centroid's part is common.
    if (fieldActs(m)) {
        const double F = fieldForcePerCharge(m);
        for (int k = 1; k <= N; ++k) x.addAtomShift(x.coordinate(k, 0), k, F);
    }
}

}  // namespace clusmin
