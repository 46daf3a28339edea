/*
 * Computes the second derivatives of one energy level by second-order perturbation theory. All
 * eigenpairs at v are found first; the selected state then yields a direct term from the second
 * derivatives of the Hamiltonian and a sum over the other levels from its first derivatives. That
 * sum divides by level differences, so a level too close to its neighbours is reported as a
 * crossing instead. Work arrays live in the workspace and are reused between calls.
 */
#include "surface/analytic_hessian.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>

#include "linalg/block_products.h"
#include "model/cluster_state.h"
#include "model/hamiltonian.h"
#include "model/hamiltonian_hessian.h"

namespace clusmin {
namespace {

void sizeStorage(const ModelSettings& model, AnalyticHessianStorage& s) {
    const bool spinOrbit = model.switches.spinOrbitSwitch;
    const int dim = coordinateCount(model), order = spinOrbit ? basisSize(model) : halfBasisSize(model);
    // Arrays are kept while the order is unchanged, so repeated Hessians do not allocate.
    if (s.order == order) return;
    s.order = order;
    const std::size_t square = std::size_t(order) * std::size_t(order), tall = std::size_t(order) * std::size_t(dim);
    s.levels.assign(std::size_t(order), 0.0);
    if (spinOrbit) {
        s.vectors = makeComplexMatrix(order);
    } else {
        s.blockVectors = makeRealMatrix(order);
    }
    // Full basis size even when only one spin block is diagonalized, unlike the arrays below,
    // which follow order.
    s.psi.assign(std::size_t(basisSize(model)), Complex{});
    s.states.assign(square, {});
    s.perturbed.assign(tall, {});
    s.coupling.assign(tall, {});
    s.scaled.assign(tall, {});
    s.sum.assign(std::size_t(dim) * std::size_t(dim), {});
    s.direct = makeRealMatrix(dim);
}

}  // namespace

// H is left untouched after a failed diagonalization or a crossing. A result that is not finite
// does get written to H, with ok false, so ok must be checked before H is used.
AnalyticHessianOutcome analyticHessian(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                                       RealMatrix& H) {
    AnalyticHessianOutcome out;
    AnalyticHessianStorage& s = ws.analyticHessian;
    sizeStorage(model, s);
    const bool spinOrbit = model.switches.spinOrbitSwitch;
    const int dim = coordinateCount(model), order = s.order;
    unpackCoordinates(ws.cluster, v);
    buildHamiltonian(model, ws, IdIdForm::dipoles);   // the fast engine's surface

    // Every eigenpair, as complex columns of states.
    if (spinOrbit) {
        if (!lapackHermitianEigenvalues(order, ws.hamiltonian, s.levels, ws.fast.lapack, &s.vectors)) return out;
        // Repacks the 1-based matrix into a flat column-major array for the block products:
        // element (r, c) goes to (r - 1) + (c - 1) * order.
        for (int c = 1; c <= order; ++c)
            for (int r = 1; r <= order; ++r)
                s.states[std::size_t(r - 1) + std::size_t(c - 1) * std::size_t(order)] = {s.vectors(r, c).re,
                                                                                          s.vectors(r, c).im};
    } else {
        RealMatrix& block = ws.fast.block;
        for (int c = 1; c <= order; ++c)
            for (int r = c; r <= order; ++r) block(r, c) = ws.hamiltonian(r, c).re;
        if (!lapackSymmetricEigenvalues(order, block, s.levels, ws.fast.lapack, &s.blockVectors)) return out;
        for (int c = 1; c <= order; ++c)
            for (int r = 1; r <= order; ++r)
                s.states[std::size_t(r - 1) + std::size_t(c - 1) * std::size_t(order)] = {s.blockVectors(r, c), 0.0};
    }

    // The selected level (0-based) and its pair: a Kramers pair 2p-1, 2p of the 6N levels,
    // or level ceil(s/2) of the spin block alone.
    const int pair = (model.stateIndex + 1) / 2;
    // For stateIndex 5 the pair is 3. With spin-orbit coupling, selected and low are 4 and high is
    // 5; without it all three are 2, since each level of the block stands for two states.
    const int selected = spinOrbit ? model.stateIndex - 1 : pair - 1;
    const int low = spinOrbit ? 2 * pair - 2 : pair - 1, high = spinOrbit ? 2 * pair - 1 : pair - 1;
    // Distance from the pair to the nearest level outside it. The lowest pair has no level below
    // and the highest none above; the infinite start value leaves such a side out.
    out.gap = std::numeric_limits<double>::infinity();
    if (low > 0) out.gap = std::min(out.gap, s.levels[std::size_t(low)] - s.levels[std::size_t(low - 1)]);
    if (high + 1 < order) out.gap = std::min(out.gap, s.levels[std::size_t(high + 1)] - s.levels[std::size_t(high)]);
    if (!(out.gap >= analyticHessianGap)) {
        out.crossing = true;
        return out;
    }

    // Without spin-orbit coupling only the first half of psi is filled below, and the other spin
    // block stays zero.
    std::fill(s.psi.begin(), s.psi.end(), Complex{});
    const std::complex<double>* psi0 = s.states.data() + std::size_t(selected) * std::size_t(order);
    for (int r = 0; r < order; ++r) s.psi[std::size_t(r)] = Complex{psi0[r].real(), psi0[r].imag()};
    // Leaves H_a psi for coordinate a in column a of perturbed, and the expectation values of the
    // second derivatives in direct.
    hamiltonianSecondOrder(model, ws.cluster, s.psi.data(), spinOrbit ? 2 : 1, s.perturbed, s.direct,
                           ws.fast.gradient);

    // coupling(k, a) = psi_k^H H_a psi; scaled by 1 / (e - e_k), zero inside the pair.
    adjointTimes(order, order, dim, s.states.data(), s.perturbed.data(), s.coupling.data(), order);
    const double e = s.levels[std::size_t(selected)];
    for (int a = 0; a < dim; ++a)
        for (int k = 0; k < order; ++k) {
            const std::size_t at = std::size_t(k) + std::size_t(a) * std::size_t(order);
            // The pair is skipped because its difference to e vanishes. Levels above the selected
            // one get a negative weight and lower the curvature: with e = -0.5, a level at -0.3
            // and a coupling of 0.1, the weight is -5 and the diagonal term 2 * 0.01 * -5 = -0.1.
            s.scaled[at] = (k >= low && k <= high) ? std::complex<double>{}
                                                  : s.coupling[at] * (1.0 / (e - s.levels[std::size_t(k)]));
        }
    // sum(a, b) = sum_k conj(coupling(k, a)) scaled(k, b).
    adjointTimes(order, dim, dim, s.coupling.data(), s.scaled.data(), s.sum.data(), dim);
    // The factor 2 with the real part stands for the sum and its complex conjugate, which
    // perturbation theory adds together.
    for (int b = 1; b <= dim; ++b)
        for (int a = 1; a <= dim; ++a)
            H(a, b) = s.direct(a, b) + 2.0 * s.sum[std::size_t(a - 1) + std::size_t(b - 1) * std::size_t(dim)].real();
    // The exact matrix is symmetric; averaging removes the rounding differences between H(a, b)
    // and H(b, a).
    symmetrizeByMean(H, dim);
    bool finite = true;
    for (double x : H.a) finite = finite && std::isfinite(x);
    out.ok = finite;
    return out;
}

}  // namespace clusmin
