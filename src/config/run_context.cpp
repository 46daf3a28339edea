/*
 * Allocates the buffers of an energy evaluation for N atoms, so N must be final and already
 * checked: the sizes, such as 6N = 18 for 3 atoms, are formed in an int.
 */
#include "config/run_context.h"

#include <cstddef>

namespace clusmin {

Workspace makeWorkspace(const RunSettings& settings) {
    const int n = settings.atomCount;
    Workspace ws;
    ws.cluster = makeClusterState(n, settings.boxLength);
    ws.hamiltonian = makeComplexMatrix(6 * n);
    ws.eigenvalues.assign(std::size_t(6 * n), 0.0);
    ws.eigenvectors = makeComplexMatrix(6 * n);
    ws.atomCharges.assign(std::size_t(n), 0.0);
    ws.hessian = makeRealMatrix(3 * n);
    ws.scratch = makeEigenScratch(6 * n);
    ws.trialVector.assign(std::size_t(3 * n), 0.0);
    return ws;
}

}  // namespace clusmin
