#include "search/probe.h"

#include <atomic>
#include <cmath>
#include <new>
#include <span>
#include <vector>

#include "analysis/classify.h"
#include "analysis/fast_analysis.h"
#include "analysis/identity.h"
#include "search/filing.h"
#include "io/fixed_field_writer.h"
#include "io/run_stop.h"
#include "minimize/lbfgs.h"
#include "minimize/minimizer.h"
#include "model/cluster_state.h"
#include "surface/fast_surface.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// The exact engine's minimizer on finite-difference gradients, the difference energies
// spread over the idle workers. Returns whether it ran to its end.
bool relaxExact(const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, std::ostream& console,
                std::vector<double>& v, const std::atomic<bool>& abandon) {
    const ModelSettings& model = s.model;
    double energy = 0.0;
    const EnergyFunction f = [&](std::span<const double> point) { return stateEnergy(model, ws, point); };
    DisplacedEnergies displaced;
    if (parallelFor) {
        displaced = [&](std::span<const double> point, double h, std::span<double> energies) {
            displacedStateEnergies(model, parallelFor, point, h, energies);
        };
    }
    const MinimizerIo io{&console, ws.operatorInput, &abandon};
    return minimizeEnergy(s.gradientMethod, v, energy, f, io, displaced);
}

// A warm-started solve can follow a level that a lower one has crossed from beyond its block
// in one long step; LAPACK at the converged point then disagrees, and the minimization goes on
// from there, started afresh. Beyond this many rounds the probe fails.
constexpr int warmRounds = 3;

// The fast engine: L-BFGS on the analytic gradient down to `tolerance`, adding to `total`.
// Returns whether it converged on LAPACK's level.
bool relaxFastTo(const RunSettings& s, Workspace& ws, std::vector<double>& v, double tolerance,
                 const std::atomic<bool>& abandon, std::atomic<int>& crossings, LbfgsOutcome& total) {
    double energy = 0.0;
    const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
        const FastLevel level = fastEnergyGradient(s.model, ws, x, g, minimizerSolve);
        if (level.crossing) ++crossings;
        return level.energy;
    };
    // A basin-hopping quench may take its own L-BFGS memory.
    const HoppingSettings& h = s.hopping;
    const LbfgsSettings lbfgs{.forceTolerance = tolerance,
                              .maxIterations = s.engine.maxIterations,
                              .memory = h.hoppingSwitch ? h.quenchMemory : LbfgsSettings{}.memory};
    bool onLapacksLevel = false;
    for (int round = 0; round < warmRounds && !onLapacksLevel; ++round) {
        // Every evaluation starts from the vectors of the one before it, the first from
        // LAPACK: the bits depend on this probe alone.
        forgetKeptVectors(ws);
        const LbfgsOutcome outcome = minimizeLbfgs(lbfgs, v, energy, fg, &abandon);
        total.iterations += outcome.iterations;
        total.evaluations += outcome.evaluations;
        total.maxForce = outcome.maxForce;
        total.converged = outcome.converged;
        total.interrupted = outcome.interrupted;
        if (!outcome.converged) break;
        onLapacksLevel = !warmSolvable(s.model) || std::fabs(fastEnergy(s.model, ws, v).energy - energy) <= 1.0e-9;
    }
    return total.converged && onLapacksLevel;
}

void reportLbfgs(std::ostream& console, const LbfgsOutcome& total) {
    if (total.interrupted) return;
    console << " L-BFGS:" << fieldI(total.iterations, 6) << " STEPS," << fieldI(total.evaluations, 6)
            << " GRADIENTS, MAX FORCE" << fieldES(total.maxForce, 11, 3) << "\n";
}

bool relaxFast(const RunSettings& s, Workspace& ws, std::ostream& console, std::vector<double>& v,
               const std::atomic<bool>& abandon, std::atomic<int>& crossings) {
    LbfgsOutcome total;
    const bool converged = relaxFastTo(s, ws, v, s.engine.forceTolerance, abandon, crossings, total);
    reportLbfgs(console, total);
    return converged;
}

bool looseQuenches(const RunSettings& s) {
    return s.hopping.hoppingSwitch && s.hopping.quenchTolerance > s.engine.forceTolerance;
}

// The polish of a loose end point to forceTolerance, from the end point alone: the worker
// and the filing get the same bits. Prints nothing, since either may make it.
void polishLooseEndPoint(const RunSettings& s, Workspace& ws, ProbeResult& result, const std::atomic<bool>& abandon) {
    std::atomic<int> crossings{0};
    std::vector<double> v = result.endPoint;
    LbfgsOutcome total;
    result.polished = true;
    result.polishConverged = relaxFastTo(s, ws, v, s.engine.forceTolerance, abandon, crossings, total);
    if (result.polishConverged) {
        unpackCoordinates(ws.cluster, v);
        result.polishedEndPoint = v;
        result.polishedRecord = MINIMUM_TYPE{};
        result.polishConverged = describeEndPointFast(s.model, ws, result.polishedRecord);
        if (result.polishConverged) sortAtomsByCharge(result.polishedRecord, s.model.atomCount);
    }
    result.polishCrossings = crossings.load();
}

// A basin-hopping quench to the loose tolerance, described but not tested; polished here
// unless its end point is one of the minima known when the job was made.
void looseQuench(const RunSettings& s, Workspace& ws, std::ostream& console, const ProbeJob& job,
                 const std::atomic<bool>& abandon, std::atomic<int>& crossings, ProbeResult& result) {
    std::vector<double> v = job.start;
    LbfgsOutcome total;
    result.success = relaxFastTo(s, ws, v, s.hopping.quenchTolerance, abandon, crossings, total);
    reportLbfgs(console, total);
    if (!result.success || abandon.load()) return;
    result.loose = true;
    unpackCoordinates(ws.cluster, v);
    result.endPoint = v;
    result.minimum = describeEndPointFast(s.model, ws, result.record);
    if (!result.minimum) return;
    sortAtomsByCharge(result.record, s.model.atomCount);
    if (job.knownMinima) {
        std::vector<MINIMUM_TYPE> known = *job.knownMinima;   // the identity test permutes what it compares
        if (matchingEntry(s, result.record, known) > 0) return;
    }
    polishLooseEndPoint(s, ws, result, abandon);
}

void minimizeAndAnalyze(const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, std::ostream& console,
                        const ProbeJob& job, const std::atomic<bool>& abandon, ProbeResult& result) {
    const bool fast = fastEngine(s.engine);
    std::atomic<int> crossings{0};
    if (job.kind == JobKind::restartEntry) {
        unpackCoordinates(ws.cluster, job.start);
        result.success = true;
    } else {
        if (s.search.announceProbes) console << " PROBE NO. " << fieldI(job.number, 4) << " STARTED.\n";
        if (fast && job.deferStationaryTest && looseQuenches(s)) {
            looseQuench(s, ws, console, job, abandon, crossings, result);
            result.degenerateGradients = crossings.load();
            return;
        }
        std::vector<double> v = job.start;
        result.success = fast ? relaxFast(s, ws, console, v, abandon, crossings)
                              : relaxExact(s, ws, parallelFor, console, v, abandon);
        if (result.success) unpackCoordinates(ws.cluster, v);
    }
    if (result.success && !abandon.load() && fast && job.deferStationaryTest) {
        result.endPoint.assign(std::size_t(coordinateCount(s.model)), 0.0);
        packCoordinates(ws.cluster, result.endPoint);
        result.minimum = describeEndPointFast(s.model, ws, result.record);
        result.stationaryTestPending = result.minimum;
        // Ordered as a minimum's atoms are, so the identity test sees what it would see after the test.
        if (result.minimum) sortAtomsByCharge(result.record, s.model.atomCount);
    } else if (result.success && !abandon.load()) {
        result.minimum = fast ? analyzeEndPointFast(s.model, ws, s.engine.hessianStep, result.record, parallelFor,
                                                    crossings)
                              : analyzeEndPoint(s.model, ws, result.record, parallelFor);
    }
    result.degenerateGradients = crossings.load();
}

}  // namespace

void polishQuench(const RunSettings& settings, Workspace& ws, ProbeResult& result, const std::atomic<bool>& abandon) {
    polishLooseEndPoint(settings, ws, result, abandon);
}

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
