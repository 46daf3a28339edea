#pragma once

#include <istream>
#include <ostream>
#include <vector>

#include "config/model_settings.h"
#include "linalg/diagnostic_sink.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/lapack_eigen.h"
#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "model/hamiltonian_gradient.h"

namespace clusmin {

// What the fast engine writes: a partial LAPACK solve around the selected level and the
// analytic gradient. Without spin-orbit coupling the solve runs on the real 3N spin block.
struct FastStorage {
    LapackScratch lapack;
    RealMatrix block;                   // 3N x 3N, the real spin block (no spin-orbit coupling)
    RealMatrix blockVectors;            // 3N x 3
    ComplexMatrix vectors;              // 6N x 4 (spin-orbit coupling)
    std::vector<double> levels;         // the solved eigenvalues, ascending
    std::vector<Complex> psi;           // 6N: the selected state
    GradientScratch gradient;
    std::vector<double> displaced;      // 3N, a geometry of a difference gradient
    std::vector<double> gradientBuffer; // 3N
};

// Everything one energy evaluation writes, sized once for a model. One per thread; nothing
// in it is shared. The streams are unbound (nullptr) until the owner binds them: without a
// console the solvers' diagnostic lines are dropped, without operator input a pause reads
// end of input.
struct Workspace {
    ClusterState cluster;
    ComplexMatrix hamiltonian;          // 6N x 6N, full Hermitian after a build
    std::vector<double> eigenvalues;    // 6N, ascending
    ComplexMatrix eigenvectors;         // 6N x 6N, valid after stateAnalysis
    std::vector<double> atomCharges;    // N
    RealMatrix hessian;                 // 3N x 3N
    EigenScratch scratch;
    std::vector<double> trialVector;    // 3N, a displaced geometry
    FastStorage fast;
    std::ostream* console = nullptr;          // diagnostic lines of the solvers
    std::istream* operatorInput = nullptr;    // operator pauses
};

Workspace makeWorkspace(const ModelSettings& model);

// The solvers' diagnostics as free-form lines on ws.console; a pause flushes the console and
// takes one line of ws.operatorInput. Valid while ws lives.
DiagnosticSink diagnosticSink(Workspace& ws);

}  // namespace clusmin
