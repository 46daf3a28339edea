/*
 * Decides how many levels the fast solve takes and whether it may be warm-started, then sizes a
 * workspace's buffers to match. Both decisions depend on the selected state, the atom count and
 * the spin-orbit switch, so a workspace fits only a model that agrees in these.
 */
#include "surface/workspace.h"

#include <algorithm>
#include <cstddef>

namespace clusmin {
namespace {

// From here the warm-started solve beats LAPACK (see warmSolvable): measured near minima
// (BM_fastEnergyGradient against BM_fastEnergyGradientDense), the 6N complex solve from 14
// atoms, the real 3N one from 16.
constexpr int warmAtomsSpinOrbit = 14;
constexpr int warmAtomsSpinFree = 16;

}  // namespace

int fastSolveLevels(const ModelSettings& model) {
    // State 3 lies in pair 2: that takes 6 levels of the full matrix, but 4 of the spin block,
    // where a pair is a single level.
    const int pair = (model.stateIndex + 1) / 2;
    return model.switches.spinOrbitSwitch ? std::min(basisSize(model), 2 * pair + 2)
                                          : std::min(halfBasisSize(model), pair + 2);
}

bool warmSolvable(const ModelSettings& model) {
    const int from = model.switches.spinOrbitSwitch ? warmAtomsSpinOrbit : warmAtomsSpinFree;
    // The limit of 8 admits states up to 6 with spin-orbit coupling (2 * 3 + 2) and up to 12
    // without (6 + 2).
    return model.atomCount >= from && fastSolveLevels(model) <= 8;
}

Workspace makeWorkspace(const ModelSettings& model) {
    const int n = model.atomCount;
    Workspace ws;
    // Assigns the base part alone; the fast engine's members are filled in below.
    static_cast<ModelWorkspace&>(ws) = makeModelWorkspace(model);
    FastStorage& f = ws.fast;
    const bool spinOrbit = model.switches.spinOrbitSwitch;
    const int half = halfBasisSize(model);
    f.lapack = makeLapackScratch(spinOrbit ? basisSize(model) : half, spinOrbit);
    const int levels = fastSolveLevels(model);
    const int order = spinOrbit ? basisSize(model) : half;
    if (!spinOrbit) {
        f.block = makeRealMatrix(half);
        f.blockVectors = RealMatrix{half, std::vector<double>(std::size_t(half) * std::size_t(levels), 0.0)};
    } else {
        f.vectors = ComplexMatrix{order, std::vector<Complex>(std::size_t(order) * std::size_t(levels))};
    }
    f.levels.assign(std::size_t(levels), 0.0);
    // Otherwise warmBlock keeps its 0 and the warm-start buffers stay empty.
    if (warmSolvable(model)) {
        f.warmBlock = levels;
        f.spatial = makeRealMatrix(half);
        if (spinOrbit) {
            f.kept.assign(std::size_t(order) * std::size_t(levels), {});
            f.lobpcg = makeLobpcgScratch(order, levels);
            f.onSite.assign(std::size_t(n) * 36, {});
            // Each complex vector splits into two spin halves, each with a real and an imaginary
            // column.
            const std::size_t realColumns = std::size_t(levels) * 4;
            f.gathered.assign(std::size_t(half) * realColumns, 0.0);
            f.product.assign(std::size_t(half) * realColumns, 0.0);
        } else {
            f.keptReal.assign(std::size_t(order) * std::size_t(levels), 0.0);
            f.realLobpcg = makeRealLobpcgScratch(order, levels);
        }
    }
    f.psi.assign(std::size_t(basisSize(model)), Complex{});
    f.gradient = makeGradientScratch(model);
    f.displaced.assign(std::size_t(coordinateCount(model)), 0.0);
    f.denseAt.assign(std::size_t(coordinateCount(model)), 0.0);
    return ws;
}

}  // namespace clusmin
