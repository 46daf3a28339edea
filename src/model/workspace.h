#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <vector>

#include "config/model_settings.h"
#include "elements/diatomic_curve.h"
#include "linalg/diagnostic_sink.h"
#include "linalg/hermitian_eigenvalues.h"
#include "linalg/matrix.h"
#include "model/cluster_state.h"
#include "model/induced_dipole.h"

namespace clusmin {

// What the Hamiltonian build and the exact engine write, sized once for a model; the fast
// engine adds its own storage (surface/workspace.h). One per thread; nothing in it is
// shared. The streams are unbound (nullptr) until the owner binds them: without a console
// the solvers' diagnostic lines are dropped, without operator input a pause reads end of
// input.
// One pair's share of the atoms' diagonals while the Hamiltonian is built: its on-site
// diagonal (the same on both atoms) and the neutral-pair energy.
struct PairDiagonal {
    double xx = 0.0, yy = 0.0, zz = 0.0, neutral = 0.0;
};

// One pair's curves at its distance, with their slopes: the build's values, which the
// Hellmann-Feynman gradient at the same geometry takes instead of evaluating them again.
struct PairCurves {
    CurveValueAndSlope sigmaG, sigmaU, piG, piU, neutral;
};

struct ModelWorkspace {
    ClusterState cluster;
    ComplexMatrix hamiltonian;          // 6N x 6N, full Hermitian after a build
    bool hamiltonianComplete = false;   // false after buildSpinFreeLower: only its lower first block holds
    std::uint64_t builds = 0;           // Hamiltonian builds so far: a solve made before the last is stale
    std::vector<double> eigenvalues;    // 6N, ascending
    ComplexMatrix eigenvectors;         // 6N x 6N, valid after stateAnalysis
    std::vector<double> atomCharges;    // N
    RealMatrix hessian;                 // 3N x 3N
    EigenScratch scratch;
    std::vector<double> trialVector;    // 3N, a displaced geometry
    std::vector<PairDiagonal> pairDiagonals;   // N (N - 1) / 2, pairs in order
    std::vector<PairCurves> pairCurves;        // N (N - 1) / 2, pairs in order, of the last build
    IdIdDamping idIdDamping;                   // the ID-ID term's damping per pair
    IdIdDipoles idIdDipoles;                   // and its dipoles, for the fast engine's form
    std::vector<double> idIdSums;              // N: its sum on each atom's diagonal
    std::vector<double> threeBodySums;         // N: the three-body sum on each atom's diagonal
    std::ostream* console = nullptr;          // diagnostic lines of the solvers
    std::istream* operatorInput = nullptr;    // operator pauses
};

ModelWorkspace makeModelWorkspace(const ModelSettings& model);

// The solvers' diagnostics as free-form lines on ws.console; a pause flushes the console and
// takes one line of ws.operatorInput. Valid while ws lives.
DiagnosticSink diagnosticSink(ModelWorkspace& ws);

}  // namespace clusmin
