#include "surface/state_energy.h"

#include <algorithm>
#include <cstddef>

#include "config/cluster_state.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/hermitian_jacobi.h"
#include "model/hamiltonian.h"

namespace clusmin {

double stateEnergy(const RunSettings& s, Workspace& ws, std::span<const double> v) {
    unpackCoordinates(ws.cluster, v);
    return currentStateEnergy(s, ws);
}

void displacedStateEnergies(const RunSettings& s, const ParallelFor& parallelFor, std::span<const double> v,
                            double h, std::span<double> energies) {
    parallelFor(int(v.size()), [&](int index, Workspace& w) {
        std::copy(v.begin(), v.end(), w.trialVector.begin());
        w.trialVector[std::size_t(index)] = v[std::size_t(index)] + h;
        energies[std::size_t(index)] = stateEnergy(s, w, w.trialVector);
    });
}

double currentStateEnergy(const RunSettings& s, Workspace& ws) {
    buildHamiltonian(s, ws);
    const int n = s.modelSwitches.basisSize;
    hermitianEigenvalues(n, ws.hamiltonian, ws.eigenvalues, ws.scratch, *ws.console);
    return ws.eigenvalues[std::size_t(s.surface.stateIndex - 1)];
}

void stateAnalysis(const RunSettings& s, Workspace& ws, bool& status) {
    status = true;
    buildHamiltonian(s, ws);
    hermitianJacobi(s.modelSwitches.basisSize, ws.hamiltonian, ws.eigenvalues, ws.eigenvectors, ws.scratch);
    computeAtomCharges(s, ws);
}

void computeAtomCharges(const RunSettings& s, Workspace& ws) {
    const int atomCount = s.atomCount;
    const int k = s.surface.stateIndex;
    for (int i = 1; i <= atomCount; ++i) {
        double charge = 0.0;
        for (int spin = 1; spin <= 2; ++spin) {
            for (int q = 1; q <= 3; ++q) {
                const Complex& c = ws.eigenvectors(basisIndex(i, q, spin, atomCount), k);
                charge = charge + (c.re * c.re + c.im * c.im);
            }
        }
        ws.atomCharges[std::size_t(i - 1)] = charge;
    }
}

double expectationEnergy(const RunSettings& s, Workspace& ws, const Complex* c) {
    buildHamiltonian(s, ws);
    const int n = s.modelSwitches.basisSize;
    double sum = 0.0;
    for (int i = 1; i <= n; ++i) {
        const Complex ci = c[i - 1];
        for (int j = 1; j <= i; ++j) {
            const Complex& h = ws.hamiltonian(i, j);
            const Complex& cj = c[j - 1];
            // (H(i,j) * conj(c_i)) * c_j, real part
            const double tRe = h.re * ci.re - h.im * (-ci.im);
            const double tIm = h.re * (-ci.im) + h.im * ci.re;
            const double value = tRe * cj.re - tIm * cj.im;
            sum = (j == i) ? sum + value : sum + 2.0 * value;
        }
    }
    return sum;
}

}  // namespace clusmin
