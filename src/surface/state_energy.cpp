/*
 * Evaluates the energy of the selected state, either by solving for the eigenvalues or as an
 * expectation value in given coefficients, and derives atom charges from its eigenvector. Each
 * evaluation rebuilds the Hamiltonian from ws.cluster, so the coordinates must be set first.
 */
#include "surface/state_energy.h"

#include <algorithm>
#include <cstddef>

#include "model/cluster_state.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/hermitian_jacobi.h"
#include "model/hamiltonian.h"

namespace clusmin {

double stateEnergy(const ModelSettings& model, Workspace& ws, std::span<const double> v) {
    unpackCoordinates(ws.cluster, v);
    return currentStateEnergy(model, ws);
}

// Shifts one coordinate per task by +h only. parallelFor must not be empty here: there is no
// caller's workspace to fall back on, and calling an empty std::function throws.
void displacedStateEnergies(const ModelSettings& model, const ParallelFor& parallelFor, std::span<const double> v,
                            double h, std::span<double> energies) {
    parallelFor(int(v.size()), [&](int index, Workspace& w) {
        std::copy(v.begin(), v.end(), w.trialVector.begin());
        w.trialVector[std::size_t(index)] = v[std::size_t(index)] + h;
        energies[std::size_t(index)] = stateEnergy(model, w, w.trialVector);
    });
}

double currentStateEnergy(const ModelSettings& model, Workspace& ws) {
    buildHamiltonian(model, ws);
    const int n = basisSize(model);
    hermitianEigenvalues(n, ws.hamiltonian, ws.eigenvalues, ws.scratch, diagnosticSink(ws));
    // stateIndex counts from 1, so state 1 is element 0.
    return ws.eigenvalues[std::size_t(model.stateIndex - 1)];
}

// Unlike currentStateEnergy, this refreshes ws.eigenvectors, which computeAtomCharges reads.
void stateAnalysis(const ModelSettings& model, Workspace& ws) {
    buildHamiltonian(model, ws);
    hermitianJacobi(basisSize(model), ws.hamiltonian, ws.eigenvalues, ws.eigenvectors, ws.scratch);
    computeAtomCharges(model, ws);
}

void computeAtomCharges(const ModelSettings& model, Workspace& ws) {
    holePopulations(&ws.eigenvectors(1, model.stateIndex), model.atomCount, ws.atomCharges);
}

// Does not divide by the norm, so c must be normalized for the result to be an energy.
double expectationEnergy(const ModelSettings& model, Workspace& ws, const Complex* c) {
    buildHamiltonian(model, ws);
    const int n = basisSize(model);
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
            // The elements (i, j) and (j, i) contribute complex conjugates, so the lower triangle
            // suffices with its off-diagonal real parts doubled. For real H with diagonal 1, 3 and
            // off-diagonal 0.5, c = (0.6, 0.8) gives 0.36 + 0.48 + 1.92 = 2.76.
            sum = (j == i) ? sum + value : sum + 2.0 * value;
        }
    }
    return sum;
}

}  // namespace clusmin
