/*
 * Builds the Hamiltonian at v and diagonalizes it for eigenvalues alone, as one complex matrix
 * with spin-orbit coupling or as one real spin block without it.
 */
#include "surface/all_levels.h"

#include <cassert>
#include <cstddef>

#include "model/cluster_state.h"
#include "model/hamiltonian.h"

namespace clusmin {

bool allLevels(const ModelSettings& model, Workspace& ws, std::span<const double> v, std::span<double> levels) {
    assert(int(levels.size()) == basisSize(model));
    unpackCoordinates(ws.cluster, v);
    buildHamiltonian(model, ws);
    FastStorage& f = ws.fast;
    if (model.switches.spinOrbitSwitch) {
        return lapackHermitianEigenvalues(basisSize(model), ws.hamiltonian, levels, f.lapack);
    }
    const int half = halfBasisSize(model);
    // Only the lower triangle is copied.
    for (int c = 1; c <= half; ++c)
        for (int r = c; r <= half; ++r) f.block(r, c) = ws.hamiltonian(r, c).re;
    // Borrows the front of the workspace's eigenvalue array as scratch, overwriting what was
    // there.
    std::span<double> block(ws.eigenvalues.data(), std::size_t(half));
    if (!lapackSymmetricEigenvalues(half, f.block, block, f.lapack)) return false;
    for (std::size_t p = 0; p < std::size_t(half); ++p) {
        // Doubling keeps the ascending order: -0.3, -0.1 becomes -0.3, -0.3, -0.1, -0.1.
        levels[2 * p] = block[p];
        levels[2 * p + 1] = block[p];
    }
    return true;
}

}  // namespace clusmin
