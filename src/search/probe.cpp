#include "search/probe.h"

#include <new>
#include <vector>

#include "analysis/classify.h"
#include "io/fixed_field_writer.h"
#include "io/run_stop.h"
#include "minimize/minimizer.h"
#include "model/cluster_state.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

void minimizeAndAnalyze(const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, std::ostream& console,
                        const ProbeJob& job, const std::atomic<bool>& abandon, ProbeResult& result) {
    const ModelSettings& model = s.model;
    if (job.kind == JobKind::restartEntry) {
        unpackCoordinates(ws.cluster, job.start);
        result.success = true;
    } else {
        if (s.search.announceProbes) console << " PROBE NO. " << fieldI(job.number, 4) << " STARTED.\n";
        std::vector<double> v = job.start;
        double energy = 0.0;
        const EnergyFunction f = [&](std::span<const double> point) { return stateEnergy(model, ws, point); };
        DisplacedEnergies displaced;
        if (parallelFor) {
            displaced = [&](std::span<const double> point, double h, std::span<double> energies) {
                displacedStateEnergies(model, parallelFor, point, h, energies);
            };
        }
        const MinimizerIo io{&console, ws.operatorInput, &abandon};
        result.success = minimizeEnergy(s.gradientMethod, v, energy, f, io, displaced);
        if (result.success) unpackCoordinates(ws.cluster, v);
    }
    if (result.success && !abandon.load()) result.minimum = analyzeEndPoint(model, ws, result.record, parallelFor);
}

}  // namespace

ProbeResult runProbe(const RunSettings& settings, Workspace& ws, const ParallelFor& parallelFor,
                     std::ostream& console, const ProbeJob& job, const std::atomic<bool>& abandon) {
    ProbeResult result;
    result.number = job.number;
    result.initialFinds = job.initialFinds;
    std::ostream* savedConsole = ws.console;
    ws.console = &console;
    try {
        minimizeAndAnalyze(settings, ws, parallelFor, console, job, abandon, result);
    } catch (const RunStopped& stop) {
        result.error = ProbeError::stopped;
        result.errorMessage = stop.what();
    } catch (const std::bad_alloc&) {
        result.error = ProbeError::outOfMemory;
    }
    ws.console = savedConsole;
    return result;
}

}  // namespace clusmin
