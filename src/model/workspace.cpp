#include "model/workspace.h"

#include <cstddef>
#include <string>

#include "io/free_form_writer.h"

namespace clusmin {
namespace {

void writeConsoleLine(void* context, std::string_view text) {
    Workspace& ws = *static_cast<Workspace*>(context);
    if (ws.console != nullptr) writeFreeForm(*ws.console, {text});
}

void pauseForOperator(void* context) {
    Workspace& ws = *static_cast<Workspace*>(context);
    if (ws.console != nullptr) ws.console->flush();
    if (ws.operatorInput == nullptr) return;
    std::string line;
    std::getline(*ws.operatorInput, line);
}

}  // namespace

Workspace makeWorkspace(const ModelSettings& model) {
    const int n = model.atomCount;
    Workspace ws;
    ws.cluster = makeClusterState(n);
    ws.hamiltonian = makeComplexMatrix(basisSize(model));
    ws.eigenvalues.assign(std::size_t(basisSize(model)), 0.0);
    ws.eigenvectors = makeComplexMatrix(basisSize(model));
    ws.atomCharges.assign(std::size_t(n), 0.0);
    ws.hessian = makeRealMatrix(coordinateCount(model));
    ws.scratch = makeEigenScratch(basisSize(model));
    ws.trialVector.assign(std::size_t(coordinateCount(model)), 0.0);
    FastStorage& f = ws.fast;
    const bool spinOrbit = model.switches.spinOrbitSwitch;
    const int half = halfBasisSize(model);
    f.lapack = makeLapackScratch(spinOrbit ? basisSize(model) : half, spinOrbit);
    if (!spinOrbit) {
        f.block = makeRealMatrix(half);
        f.blockVectors = RealMatrix{half, std::vector<double>(std::size_t(half) * 3, 0.0)};
    } else {
        f.vectors = ComplexMatrix{basisSize(model), std::vector<Complex>(std::size_t(basisSize(model)) * 4)};
    }
    f.levels.assign(4, 0.0);
    f.psi.assign(std::size_t(basisSize(model)), Complex{});
    f.gradient = makeGradientScratch(model);
    f.displaced.assign(std::size_t(coordinateCount(model)), 0.0);
    f.gradientBuffer.assign(std::size_t(coordinateCount(model)), 0.0);
    return ws;
}

DiagnosticSink diagnosticSink(Workspace& ws) { return DiagnosticSink{&ws, writeConsoleLine, pauseForOperator}; }

}  // namespace clusmin
