#include "surface/hessian.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "config/cluster_state.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/hermitian_jacobi.h"
#include "model/hamiltonian.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// Energy at a displaced geometry: exact, or the frozen reference state's expectation value.
double displacedEnergy(const RunSettings& s, Workspace& ws) {
    if (!s.surface.frozenEigenvectorHessian) return currentStateEnergy(s, ws);
    const int k = s.surface.stateIndex;
    return expectationEnergy(s, ws, &ws.eigenvectors(1, k));
}

}  // namespace

double hessianDiagonalElement(const RunSettings& s, Workspace& ws, int i, double twoE0) {
    constexpr double h = SurfaceSettings::hessianStep;
    const double x = coordinateComponent(ws.cluster, i);
    setCoordinateComponent(ws.cluster, i, x + h);
    const double Ep = displacedEnergy(s, ws);
    setCoordinateComponent(ws.cluster, i, x - h);
    const double Em = displacedEnergy(s, ws);
    setCoordinateComponent(ws.cluster, i, x);
    return (Ep + Em - twoE0) / (h * h);
}

double hessianOffDiagonalElement(const RunSettings& s, Workspace& ws, int i, int j, double twoE0) {
    constexpr double h = SurfaceSettings::hessianStep;
    const double xi = coordinateComponent(ws.cluster, i);
    const double xj = coordinateComponent(ws.cluster, j);
    setCoordinateComponent(ws.cluster, i, xi + h);
    setCoordinateComponent(ws.cluster, j, xj + h);
    const double Epp = displacedEnergy(s, ws);
    setCoordinateComponent(ws.cluster, i, xi - h);
    setCoordinateComponent(ws.cluster, j, xj - h);
    const double Emm = displacedEnergy(s, ws);
    setCoordinateComponent(ws.cluster, i, xi);
    setCoordinateComponent(ws.cluster, j, xj);
    return 0.5 * ((Epp + Emm - twoE0) / (h * h) - ws.hessian(i, i) - ws.hessian(j, j));
}

namespace {

void literalHessian(const RunSettings& s, Workspace& ws, double twoE0) {
    const int n = 3 * s.atomCount;
    for (int i = 1; i <= n; ++i) ws.hessian(i, i) = hessianDiagonalElement(s, ws, i, twoE0);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) {
            ws.hessian(i, j) = hessianOffDiagonalElement(s, ws, i, j, twoE0);
            ws.hessian(j, i) = ws.hessian(i, j);
        }
    }
}

// The same displaced energies as the element functions, each from its own copy of the
// reference geometry, then assembled in the same order with the same arithmetic.
void batchedHessian(const RunSettings& s, Workspace& ws, double twoE0, const ParallelFor& parallelFor) {
    constexpr double h = SurfaceSettings::hessianStep;
    const int n = 3 * s.atomCount;
    const int k = s.surface.stateIndex;
    const bool frozen = s.surface.frozenEigenvectorHessian;
    std::vector<double> reference(static_cast<std::size_t>(n));
    packCoordinates(ws.cluster, reference);
    std::vector<Complex> state;
    if (frozen) state.assign(&ws.eigenvectors(1, k), &ws.eigenvectors(1, k) + s.modelSwitches.basisSize);
    std::vector<std::pair<int, int>> pairs;
    pairs.reserve(std::size_t(n) * std::size_t(n > 0 ? n - 1 : 0) / 2);
    for (int i = 1; i <= n; ++i) {
        for (int j = i + 1; j <= n; ++j) pairs.emplace_back(i, j);
    }
    const int count = 2 * n + 2 * int(pairs.size());
    std::vector<double> energies(static_cast<std::size_t>(count));
    parallelFor(count, [&](int t, Workspace& w) {
        std::vector<double>& trial = w.trialVector;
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
        energies[std::size_t(t)] = frozen ? expectationEnergy(s, w, state.data()) : currentStateEnergy(s, w);
    });
    // Helpers may have run on this workspace: the coordinates are put back as they were.
    unpackCoordinates(ws.cluster, reference);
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

void finiteDifferenceHessian(const RunSettings& s, Workspace& ws, bool& status, const ParallelFor& parallelFor) {
    status = true;
    if (s.surface.frozenEigenvectorHessian) {
        buildHamiltonian(s, ws);
        hermitianJacobi(s.modelSwitches.basisSize, ws.hamiltonian, ws.eigenvalues, ws.eigenvectors,
                        ws.scratch);
    }
    const double E0 = currentStateEnergy(s, ws);
    const double twoE0 = 2.0 * E0;
    if (parallelFor) {
        batchedHessian(s, ws, twoE0, parallelFor);
    } else {
        literalHessian(s, ws, twoE0);
    }
}

void orderByMagnitude(double* hess, int count) {
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int k = 0; k + 1 < count; ++k) {
            if (std::fabs(hess[k]) > std::fabs(hess[k + 1])) {
                std::swap(hess[k], hess[k + 1]);
                exchanged = true;
            }
        }
    }
    for (int k = 0; k < count / 2; ++k) std::swap(hess[k], hess[count - 1 - k]);
}

void hessianEigenvalues(const RunSettings& s, Workspace& ws, MINIMUM_TYPE& record, bool& status,
                        const ParallelFor& parallelFor) {
    finiteDifferenceHessian(s, ws, status, parallelFor);
    const int n = 3 * s.atomCount;
    symmetricEigenvalues(n, ws.hessian, std::span<double>(record.HESS.data(), std::size_t(n)), ws.scratch,
                         *ws.console);
    orderByMagnitude(record.HESS.data(), n);
}

int stationaryPointType(const MINIMUM_TYPE& record, int atomCount) {
    std::array<double, 3> J{record.Jxx, record.Jyy, record.Jzz};
    shellSortAscending(3, J);
    const int m = (J[0] < linearityFactor * J[1]) ? 5 : 6;
    const int total = 3 * atomCount;
    const int nv = total - m;
    double d = 0.0;
    for (int k = (nv + 1 > 1 ? nv + 1 : 1); k <= total; ++k) {
        const double magnitude = std::fabs(record.HESS[std::size_t(k - 1)]);
        if (magnitude > d) d = magnitude;
    }
    int neg = 0;
    int pos = 0;
    for (int k = 1; k <= nv; ++k) {
        const double value = record.HESS[std::size_t(k - 1)];
        if (value < -d) {
            ++neg;
        } else if (value > d) {
            ++pos;
        }
    }
    if (pos == nv) return 1;
    if (neg == nv) return 3;
    if (pos == nv - 1) return 2;
    return 0;
}

bool isMinimum(const MINIMUM_TYPE& record, int atomCount) { return stationaryPointType(record, atomCount) == 1; }

}  // namespace clusmin
