#include "model/hamiltonian_gradient.h"

#include <array>
#include <cassert>
#include <cstddef>

#include "elements/diatomic_curve.h"
#include "model/hamiltonian.h"
#include "model/induced_dipole.h"
#include "model/spin_orbit_field.h"
#include "model/three_body.h"

namespace clusmin {

namespace {

using Vector3 = std::array<double, 3>;

// A symmetric 3 x 3 density in the element order of PairBlock.
struct Density {
    double xx, yy, zz, xy, xz, yz;
};

// Re(conj(a) b) summed over both spins for orbital q of atom k and q' of atom l.
double overlap(const Complex* psi, int k, int q, int l, int qp, int N) {
    double sum = 0.0;
    for (int s = 1; s <= 2; ++s) {
        const Complex& a = psi[basisIndex(k, q, s, N) - 1];
        const Complex& b = psi[basisIndex(l, qp, s, N) - 1];
        sum = sum + (a.re * b.re + a.im * b.im);
    }
    return sum;
}

// The pair block is pi I + (sigma - pi) u u^T with u the unit vector from i to j. Contracted
// with a symmetric density D, its derivative with respect to the position of j is
//   u [pi' tr D + (sigma' - pi' - 2 (sigma - pi) / R) u.Du] + 2 (sigma - pi) / R Du,
// and that of i the negative.
Vector3 blockGradient(double sigma, double pi, double sigmaSlope, double piSlope, double R, const Vector3& u,
                      const Density& D) {
    const Vector3 Du = {D.xx * u[0] + D.xy * u[1] + D.xz * u[2], D.xy * u[0] + D.yy * u[1] + D.yz * u[2],
                        D.xz * u[0] + D.yz * u[1] + D.zz * u[2]};
    const double uDu = u[0] * Du[0] + u[1] * Du[1] + u[2] * Du[2];
    const double trace = D.xx + D.yy + D.zz;
    const double turn = 2.0 * (sigma - pi) / R;
    const double along = piSlope * trace + (sigmaSlope - piSlope - turn) * uDu;
    return {along * u[0] + turn * Du[0], along * u[1] + turn * Du[1], along * u[2] + turn * Du[2]};
}

void addAtomGradient(std::span<double> gradient, int k, int N, const Vector3& g, double sign) {
    for (int q = 0; q < 3; ++q) gradient[std::size_t(q * N + k - 1)] += sign * g[std::size_t(q)];
}

// On-site and transfer blocks of the pair i < j, and its neutral energy on every other atom.
void addPairGradient(const PairCurves& curves, const ClusterState& cluster, const Complex* psi, int i, int j,
                     double total, const GradientScratch& scratch, std::span<double> gradient) {
    const int N = atomCount(cluster);
    const double R = cluster.distanceTable(i, j);
    const Vector3 u = {(cluster.x[j - 1] - cluster.x[i - 1]) / R, (cluster.y[j - 1] - cluster.y[i - 1]) / R,
                       (cluster.z[j - 1] - cluster.z[i - 1]) / R};
    const auto& [sigmaG, sigmaU, piG, piU, V0] = curves;

    const double* a = &scratch.onSite[std::size_t(6 * (i - 1))];
    const double* b = &scratch.onSite[std::size_t(6 * (j - 1))];
    const Density onSite = {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3], a[4] + b[4], a[5] + b[5]};
    const Vector3 gOnSite = blockGradient((sigmaU.value + sigmaG.value) / 2.0, (piU.value + piG.value) / 2.0,
                                          (sigmaU.slope + sigmaG.slope) / 2.0, (piU.slope + piG.slope) / 2.0, R, u,
                                          onSite);

    // The transfer block T sits at rows j, columns i and mirrored, so element (q, q') meets
    // 2 X(q, q') with X(q, q') = Re(conj(psi_jq) psi_iq'); T is symmetric, so only the
    // symmetric part X + X^T counts.
    double X[3][3];
    for (int q = 1; q <= 3; ++q)
        for (int qp = 1; qp <= 3; ++qp) X[q - 1][qp - 1] = overlap(psi, j, q, i, qp, N);
    const Density transfer = {2.0 * X[0][0],     2.0 * X[1][1],     2.0 * X[2][2],
                              X[0][1] + X[1][0], X[0][2] + X[2][0], X[1][2] + X[2][1]};
    const Vector3 gTransfer = blockGradient((sigmaU.value - sigmaG.value) / 2.0, (piU.value - piG.value) / 2.0,
                                            (sigmaU.slope - sigmaG.slope) / 2.0, (piU.slope - piG.slope) / 2.0, R,
                                            u, transfer);

    const double others = total - scratch.population[std::size_t(i - 1)] - scratch.population[std::size_t(j - 1)];
    const double neutral = V0.slope * others;
    const Vector3 g = {gOnSite[0] + gTransfer[0] + neutral * u[0], gOnSite[1] + gTransfer[1] + neutral * u[1],
                       gOnSite[2] + gTransfer[2] + neutral * u[2]};
    addAtomGradient(gradient, j, N, g, 1.0);
    addAtomGradient(gradient, i, N, g, -1.0);
}

}  // namespace

GradientScratch makeGradientScratch(const ModelSettings& model) {
    GradientScratch s;
    s.population.assign(std::size_t(model.atomCount), 0.0);
    s.onSite.assign(std::size_t(6 * model.atomCount), 0.0);
    if (model.switches.inducedDipoleSwitch && model.switches.dampingSwitch) {
        s.idIdDamping.q.assign(std::size_t(model.atomCount) * std::size_t(model.atomCount), 1.0);
        s.idIdDamping.logSlope.assign(s.idIdDamping.q.size(), 0.0);
    }
    if (model.switches.inducedDipoleSwitch) s.idIdDipoles = makeIdIdDipoles(model.atomCount);
    if (model.switches.threeBodySwitch)
        s.threeBodyPairSlopes.assign(std::size_t(model.atomCount) * std::size_t(model.atomCount), 0.0);
    return s;
}

void hamiltonianGradient(const ModelSettings& model, const ClusterState& cluster, const Complex* psi,
                         std::span<double> gradient, GradientScratch& scratch, const BuiltTerms& built) {
    const ModelSwitches& m = model.switches;
    const ElementProfile& profile = *model.profile;
    const int N = atomCount(cluster);
    assert(int(gradient.size()) == 3 * N && int(scratch.population.size()) == N);
    for (double& g : gradient) g = 0.0;

    // Every diagonal shift of atom k is weighted by the population of k; psi^H psi need not be 1.
    double total = 0.0;
    for (int k = 1; k <= N; ++k) {
        double* d = &scratch.onSite[std::size_t(6 * (k - 1))];
        d[0] = overlap(psi, k, 1, k, 1, N);
        d[1] = overlap(psi, k, 2, k, 2, N);
        d[2] = overlap(psi, k, 3, k, 3, N);
        d[3] = overlap(psi, k, 1, k, 2, N);
        d[4] = overlap(psi, k, 1, k, 3, N);
        d[5] = overlap(psi, k, 2, k, 3, N);
        scratch.population[std::size_t(k - 1)] = d[0] + d[1] + d[2];
        total = total + scratch.population[std::size_t(k - 1)];
    }

    std::size_t p = 0;
    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j, ++p) {
            const PairCurves curves =
                built.curves.empty() ? pairCurvesAt(model.curves, cluster.distanceTable(i, j)) : built.curves[p];
            addPairGradient(curves, cluster, psi, i, j, total, scratch, gradient);
        }

    if (m.inducedDipoleSwitch) {
        IdIdDipoles* dipoles = built.idIdDipoles;
        if (!dipoles) {
            updateIdIdDamping(profile, m.dampingSwitch, cluster, scratch.idIdDamping);
            updateIdIdDipoles(profile, m.dampingSwitch, cluster, scratch.idIdDamping, scratch.idIdDipoles);
            dipoles = &scratch.idIdDipoles;
        }
        addIdIdGradient(profile, cluster, scratch.population, gradient, *dipoles);
    }

    // A triple's dispersion sits on the diagonal of every atom outside it.
    if (m.threeBodySwitch) {
        addThreeBodyGradient(profile, m.threeBodyOrder, cluster, scratch.population, total,
                             scratch.threeBodyPairSlopes, gradient);
    }

    // sum_k n_k F' (x_k - mean x): the centroid takes 1/N of every atom's pull.
    if (fieldActs(m)) {
        const double F = fieldForcePerCharge(m);
        for (int j = 1; j <= N; ++j)
            gradient[std::size_t(j - 1)] += F * (scratch.population[std::size_t(j - 1)] - total / N);
    }
}

}  // namespace clusmin
