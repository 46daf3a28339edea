/*
 * Builds the matrix of second derivatives of the selected state's energy from energies at
 * displaced geometries, and can pass it on for its eigenvalues. The reference energy comes first,
 * then each coordinate moved alone, then each pair moved together. The diagonal has to be complete
 * before any off-diagonal element, which subtracts two diagonal ones. The serial path moves
 * ws.cluster in place and restores it; the parallel path gives each task its own displaced copy.
 * In frozen mode the reference eigenvector must already be in ws.eigenvectors, since displaced
 * energies are then expectation values in it.
 */
#include "surface/hessian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "model/cluster_state.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/hermitian_jacobi.h"
#include "model/hamiltonian.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// Energy at a displaced geometry: exact, or the frozen reference state's expectation value.
double displacedEnergy(const ModelSettings& model, Workspace& ws) {
    if (!model.frozenEigenvectorHessian) return currentStateEnergy(model, ws);
    const int k = model.stateIndex;
    // Passes the address of the column's first element: expectationEnergy reads the
    // basisSize(model) coefficients that follow it in memory.
    return expectationEnergy(model, ws, &ws.eigenvectors(1, k));
}

}  // namespace

double hessianDiagonalElement(const ModelSettings& model, Workspace& ws, int i, double twoE0) {
    constexpr double h = hessianStep;
    const double x = coordinateComponent(ws.cluster, i);
    setCoordinateComponent(ws.cluster, i, x + h);
    const double Ep = displacedEnergy(model, ws);
    setCoordinateComponent(ws.cluster, i, x - h);
    const double Em = displacedEnergy(model, ws);
    // Writes the saved value back instead of adding h again, which could leave a rounding error
    // for the next element.
    setCoordinateComponent(ws.cluster, i, x);
    return (Ep + Em - twoE0) / (h * h);
}

// Moves i and j together, so the second difference is H(i,i) + 2 H(i,j) + H(j,j), and half of what
// remains after subtracting the diagonal is H(i,j). With diagonals 2 and 4 and a quotient of 8,
// the element is 0.5 * (8 - 2 - 4) = 1. Both diagonal elements must already be in ws.hessian.
double hessianOffDiagonalElement(const ModelSettings& model, Workspace& ws, int i, int j, double twoE0) {
    constexpr double h = hessianStep;
    const double xi = coordinateComponent(ws.cluster, i);
    const double xj = coordinateComponent(ws.cluster, j);
    setCoordinateComponent(ws.cluster, i, xi + h);
    setCoordinateComponent(ws.cluster, j, xj + h);
    const double Epp = displacedEnergy(model, ws);
    setCoordinateComponent(ws.cluster, i, xi - h);
    setCoordinateComponent(ws.cluster, j, xj - h);
    const double Emm = displacedEnergy(model, ws);
    setCoordinateComponent(ws.cluster, i, xi);
    setCoordinateComponent(ws.cluster, j, xj);
    return 0.5 * ((Epp + Emm - twoE0) / (h * h) - ws.hessian(i, i) - ws.hessian(j, j));
}

namespace {

void literalHessian(const ModelSettings& model, Workspace& ws, double twoE0) {
    const int n = 3 * model.atomCount;
    for (int i = 1; i <= n; ++i) ws.hessian(i, i) = hessianDiagonalElement(model, ws, i, twoE0);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            ws.hessian(i, j) = hessianOffDiagonalElement(model, ws, i, j, twoE0);
            ws.hessian(j, i) = ws.hessian(i, j);
        }
    }
}

// The same displaced energies as the element functions, each from its own copy of the
// reference geometry, then assembled in the same order with the same arithmetic.
void batchedHessian(const ModelSettings& model, Workspace& ws, double twoE0, const ParallelFor& parallelFor) {
    constexpr double h = hessianStep;
    const int n = 3 * model.atomCount;
    const int k = model.stateIndex;
    const bool frozen = model.frozenEigenvectorHessian;
    std::vector<double> reference(static_cast<std::size_t>(n));
    packCoordinates(ws.cluster, reference);
    std::vector<Complex> state;
    // Tasks run on other workspaces, whose eigenvectors need not be the reference ones, so they
    // share this copy of the column.
    if (frozen) state.assign(&ws.eigenvectors(1, k), &ws.eigenvectors(1, k) + basisSize(model));
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(std::size_t(n) * std::size_t(n > 0 ? n - 1 : 0) / 2);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) pairs.emplace_back(i, j);
    }
    // Even t is the +h side and odd t the -h side; the first 2n tasks move one coordinate, the
    // rest a pair. For n = 9 there are 18 + 72 = 90 tasks, and t = 20 is pair number 1,
    // coordinates (1, 3), at +h.
    const int count = 2 * n + 2 * int(pairs.size());
    std::vector<double> energies(static_cast<std::size_t>(count));
    parallelFor(count, [&](int t, Workspace& w) {
        std::vector<double>& trial = w.trialVector;
        // The full copy clears the displacement an earlier task left in this workspace's trial
        // vector.
        std::copy(reference.begin(), reference.end(), trial.begin());
        const double sign = (t % 2 == 0) ? 1.0 : -1.0;
        if (t < 2 * n) {
            const int i = t / 2 + 1;
            trial[std::size_t(i - 1)] = sign > 0 ? reference[std::size_t(i - 1)] + h : reference[std::size_t(i - 1)] - h;
        } else {
            const auto [i, j] = pairs[std::size_t((t - 2 * n) / 2)];
            const double xi = reference[std::size_t(i - 1)];
            const double xj = reference[std::size_t(j - 1)];
            trial[std::size_t(i - 1)] = sign > 0 ? xi + h : xi - h;
            trial[std::size_t(j - 1)] = sign > 0 ? xj + h : xj - h;
        }
        unpackCoordinates(w.cluster, trial);
        // Each task writes only its own slot, so the tasks need no lock and their order does not
        // matter.
        energies[std::size_t(t)] = frozen ? expectationEnergy(model, w, state.data()) : currentStateEnergy(model, w);
    });
    // Helpers may have run on this workspace: the coordinates are put back as they were.
    unpackCoordinates(ws.cluster, reference);
    // The whole diagonal is assembled before the pair loop reads it.
    for (int i = 1; i <= n; ++i) {
        const double Ep = energies[std::size_t(2 * (i - 1))];
        const double Em = energies[std::size_t(2 * (i - 1) + 1)];
        ws.hessian(i, i) = (Ep + Em - twoE0) / (h * h);
    }
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const auto [i, j] = pairs[p];
        const double Epp = energies[std::size_t(2 * n) + 2 * p];
        const double Emm = energies[std::size_t(2 * n) + 2 * p + 1];
        ws.hessian(i, j) = 0.5 * ((Epp + Emm - twoE0) / (h * h) - ws.hessian(i, i) - ws.hessian(j, j));
        ws.hessian(j, i) = ws.hessian(i, j);
    }
}

}  // namespace

void finiteDifferenceHessian(const ModelSettings& model, Workspace& ws, const ParallelFor& parallelFor) {
    // Fills ws.eigenvectors at the reference geometry; currentStateEnergy below leaves them alone,
    // so they last through the displaced evaluations.
    if (model.frozenEigenvectorHessian) {
        buildHamiltonian(model, ws);
        hermitianJacobi(basisSize(model), ws.hamiltonian, ws.eigenvalues, ws.eigenvectors,
                        ws.scratch);
    }
    const double E0 = currentStateEnergy(model, ws);
    const double twoE0 = 2.0 * E0;
    // An empty std::function tests false and selects the serial path. That path restores the
    // coordinates, but its last Hamiltonian build was at a displaced geometry, so rebuild before
    // using ws.hamiltonian.
    if (parallelFor) {
        batchedHessian(model, ws, twoE0, parallelFor);
    } else {
        literalHessian(model, ws, twoE0);
    }
}

void hessianEigenvalues(const ModelSettings& model, Workspace& ws, std::span<double> values,
                        const ParallelFor& parallelFor) {
    finiteDifferenceHessian(model, ws, parallelFor);
    symmetricEigenvalues(coordinateCount(model), ws.hessian, values, ws.scratch, diagnosticSink(ws));
}

}  // namespace clusmin
