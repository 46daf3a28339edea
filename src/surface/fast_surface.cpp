#include "surface/fast_surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "model/cluster_state.h"
#include "model/hamiltonian.h"
#include "model/hamiltonian_gradient.h"

namespace clusmin {
namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

FastLevel failed() {
    FastLevel level;
    level.energy = notANumber;
    return level;
}

// Without spin-orbit coupling both spin blocks are the same real matrix and every level is
// a spin pair: state s is level ceil(s/2) of one block. The solve takes its neighbours too.
FastLevel solveRealBlock(const ModelSettings& model, Workspace& ws) {
    FastStorage& f = ws.fast;
    const int half = halfBasisSize(model);
    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) f.block(r, c) = ws.hamiltonian(r, c).re;
    const int level = (model.stateIndex + 1) / 2;
    const int il = std::max(1, level - 1), iu = std::min(half, level + 1);
    if (!lapackSymmetricEigenpairs(half, f.block, il, iu, f.levels, f.blockVectors, f.lapack)) return failed();
    const int at = level - il;   // 0-based among the solved ones
    FastLevel out;
    out.ok = true;
    out.energy = f.levels[std::size_t(at)];
    out.gap = infinity;
    if (level > il) out.gap = std::min(out.gap, out.energy - f.levels[std::size_t(at - 1)]);
    if (level < iu) out.gap = std::min(out.gap, f.levels[std::size_t(at + 1)] - out.energy);
    std::fill(f.psi.begin(), f.psi.end(), Complex{});
    for (int r = 1; r <= half; ++r) f.psi[std::size_t(r - 1)] = Complex{f.blockVectors(r, at + 1), 0.0};
    return out;
}

// With spin-orbit coupling every level is a Kramers pair, 2p-1 and 2p; the solve takes the
// pair and the nearest level on each side of it.
FastLevel solveComplex(const ModelSettings& model, Workspace& ws) {
    FastStorage& f = ws.fast;
    const int n = basisSize(model);
    const int pair = (model.stateIndex + 1) / 2;
    const int il = std::max(1, 2 * pair - 2), iu = std::min(n, 2 * pair + 1);
    if (!lapackHermitianEigenpairs(n, ws.hamiltonian, il, iu, f.levels, f.vectors, f.lapack)) return failed();
    const int at = model.stateIndex - il;
    const int low = 2 * pair - 1 - il, high = 2 * pair - il;   // the pair, 0-based among the solved ones
    FastLevel out;
    out.ok = true;
    out.energy = f.levels[std::size_t(at)];
    out.gap = infinity;
    if (low > 0) out.gap = std::min(out.gap, f.levels[std::size_t(low)] - f.levels[std::size_t(low - 1)]);
    if (high + 1 <= iu - il) out.gap = std::min(out.gap, f.levels[std::size_t(high + 1)] - f.levels[std::size_t(high)]);
    for (int r = 1; r <= n; ++r) f.psi[std::size_t(r - 1)] = f.vectors(r, at + 1);
    return out;
}

}  // namespace

FastLevel solveSelectedLevel(const ModelSettings& model, Workspace& ws) {
    return model.switches.spinOrbitSwitch ? solveComplex(model, ws) : solveRealBlock(model, ws);
}

FastLevel fastEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v) {
    unpackCoordinates(ws.cluster, v);
    buildHamiltonian(model, ws);
    return solveSelectedLevel(model, ws);
}

FastLevel fastEnergyGradient(const ModelSettings& model, Workspace& ws, std::span<const double> v,
                             std::span<double> gradient) {
    FastLevel level = fastEnergy(model, ws, v);
    if (!level.ok) {
        std::fill(gradient.begin(), gradient.end(), notANumber);
        return level;
    }
    if (level.gap >= crossingGap) {
        hamiltonianGradient(model, ws.cluster, ws.fast.psi.data(), gradient, ws.fast.gradient);
        return level;
    }
    // At a crossing the eigenvector is any mixture of the two levels: differentiate the level.
    std::vector<double>& x = ws.fast.displaced;
    std::copy(v.begin(), v.end(), x.begin());
    for (std::size_t i = 0; i < v.size(); ++i) {
        x[i] = v[i] + crossingStep;
        const FastLevel up = fastEnergy(model, ws, x);
        x[i] = v[i] - crossingStep;
        const FastLevel down = fastEnergy(model, ws, x);
        x[i] = v[i];
        gradient[i] = (up.ok && down.ok) ? (up.energy - down.energy) / (2.0 * crossingStep) : notANumber;
    }
    // Leave the workspace as at v.
    const FastLevel again = fastEnergy(model, ws, v);
    level.ok = again.ok && std::all_of(gradient.begin(), gradient.end(), [](double g) { return std::isfinite(g); });
    level.crossing = true;
    return level;
}

void fastAtomCharges(const ModelSettings& model, const Workspace& ws, std::span<double> charges) {
    const int n = model.atomCount;
    for (int i = 1; i <= n; ++i) {
        double charge = 0.0;
        for (int spin = 1; spin <= 2; ++spin)
            for (int q = 1; q <= 3; ++q) {
                const Complex& c = ws.fast.psi[std::size_t(basisIndex(i, q, spin, n) - 1)];
                charge += c.re * c.re + c.im * c.im;
            }
        charges[std::size_t(i - 1)] = charge;
    }
}

}  // namespace clusmin
