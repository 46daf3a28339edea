/*
 * Sizes a model's working storage from its atom count and switches, and lets solvers report
 * through it. The diagnostic callbacks get the workspace back as an untyped pointer, so it must
 * stay at its address while a sink is in use. They look up the streams at each call, so these may
 * be bound after the sink is made.
 */
#include "model/workspace.h"

#include <cstddef>
#include <string>

#include "io/free_form_writer.h"

namespace clusmin {
namespace {

void writeConsoleLine(void* context, std::string_view text) {
    ModelWorkspace& ws = *static_cast<ModelWorkspace*>(context);
    if (ws.console != nullptr) writeFreeForm(*ws.console, {text});
}

void pauseForOperator(void* context) {
    ModelWorkspace& ws = *static_cast<ModelWorkspace*>(context);
    // Shows pending output before the read below can block.
    if (ws.console != nullptr) ws.console->flush();
    if (ws.operatorInput == nullptr) return;
    std::string line;
    // The text is discarded; at end of input this returns at once.
    std::getline(*ws.operatorInput, line);
}

}  // namespace

ModelWorkspace makeModelWorkspace(const ModelSettings& model) {
    const int n = model.atomCount;
    ModelWorkspace ws;
    ws.cluster = makeClusterState(n);
    ws.hamiltonian = makeComplexMatrix(basisSize(model));
    ws.eigenvalues.assign(std::size_t(basisSize(model)), 0.0);
    ws.eigenvectors = makeComplexMatrix(basisSize(model));
    ws.atomCharges.assign(std::size_t(n), 0.0);
    ws.hessian = makeRealMatrix(coordinateCount(model));
    ws.scratch = makeEigenScratch(basisSize(model));
    ws.trialVector.assign(std::size_t(coordinateCount(model)), 0.0);
    // Without both switches these tables stay empty.
    if (model.switches.inducedDipoleSwitch && model.switches.dampingSwitch) {
        ws.idIdDamping.q.assign(std::size_t(n) * std::size_t(n), 1.0);
        ws.idIdDamping.logSlope.assign(ws.idIdDamping.q.size(), 0.0);
    }
    if (model.switches.inducedDipoleSwitch) {
        ws.idIdDipoles = makeIdIdDipoles(n);
        ws.idIdSums.assign(std::size_t(n), 0.0);
    }
    if (model.switches.threeBodySwitch) ws.threeBodySums.assign(std::size_t(n), 0.0);
    // Multiplying before halving keeps the count exact: 4 atoms give 4 * 3 / 2 = 6 pairs, 0 or 1
    // atom none.
    ws.pairDiagonals.assign(std::size_t(n) * std::size_t(n > 0 ? n - 1 : 0) / 2, PairDiagonal{});
    ws.pairCurves.assign(ws.pairDiagonals.size(), PairCurves{});
    return ws;
}

DiagnosticSink diagnosticSink(ModelWorkspace& ws) { return DiagnosticSink{&ws, writeConsoleLine, pauseForOperator}; }

}  // namespace clusmin
