#include "search/probe.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <span>
#include <vector>

#include "analysis/end_point.h"
#include "analysis/fast_analysis.h"
#include "analysis/identity.h"
#include "io/fixed_field_writer.h"
#include "io/run_stop.h"
#include "minimize/lbfgs.h"
#include "minimize/minimizer.h"
#include "model/cluster_state.h"
#include "search/filing.h"
#include "search/start_relax.h"
#include "surface/fast_surface.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// A cluster has fallen apart when its atoms no longer hang together through neighbours
// closer than this: some atoms, one or more, are farther from all the others. A field pulls
// the charged atom (or core) along without end, and no minimum exists. Three box edges lie
// beyond the farthest nearest neighbour of a random start (sqrt(3) edges), and 30 bohr beyond
// three bonds of any of these clusters (neutral Xe2: 8.3 bohr), for a stored minimum started
// in a small box.
PointCheck fallenApart(const RunSettings& s) {
    const int n = s.model.atomCount;
    const double limit = std::max(3.0 * s.boxLength, 30.0);
    // The search's lists are the check's own, sized once: it runs at every minimizer step.
    return [n, limit2 = limit * limit, open = std::vector<int>(), seen = std::vector<char>()](
               std::span<const double> v) mutable {
        if (n < 2) return false;
        // The atoms reached from atom 0 through neighbours within the limit.
        open.reserve(std::size_t(n));
        open.assign(1, 0);
        seen.assign(std::size_t(n), 0);
        seen[0] = 1;
        int reached = 1;
        while (!open.empty()) {
            const int i = open.back();
            open.pop_back();
            for (int j = 0; j < n; ++j) {
                if (seen[std::size_t(j)] != 0) continue;
                double r2 = 0.0;
                for (int a = 0; a < 3; ++a) {
                    const double d = v[std::size_t(a * n + i)] - v[std::size_t(a * n + j)];
                    r2 += d * d;
                }
                if (r2 <= limit2) {
                    seen[std::size_t(j)] = 1;
                    ++reached;
                    open.push_back(j);
                }
            }
        }
        return reached < n;
    };
}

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
    const MinimizerIo io{&console, ws.operatorInput, &abandon, fallenApart(s)};
    return minimizeEnergy(s.gradientMethod, v, energy, f, io, displaced);
}

// A minimization goes on from where it ended, started afresh with an empty memory, in two
// cases: a warm-started solve followed a level that a lower one had crossed from beyond its
// block in one long step, so that LAPACK at the converged point disagrees; or the line search
// stalled where the energy's changes are down at the solver's noise. Beyond this many rounds
// the probe fails.
constexpr int warmRounds = 3;

// The fast engine: L-BFGS on the analytic gradient down to `tolerance`, its levels solved as
// `solve` asks, adding to `total`. Returns whether it converged on LAPACK's level.
bool relaxFastTo(const RunSettings& s, Workspace& ws, std::vector<double>& v, double tolerance, Solve solve,
                 const std::atomic<bool>& abandon, std::atomic<int>& crossings, LbfgsOutcome& total) {
    double energy = 0.0;
    const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
        const FastLevel level = fastEnergyGradient(s.model, ws, x, g, solve);
        if (level.crossing) ++crossings;
        return level.energy;
    };
    // A basin-hopping quench may take its own L-BFGS memory.
    const HoppingSettings& h = s.hopping;
    const LbfgsSettings lbfgs{.forceTolerance = tolerance,
                              .maxIterations = s.engine.maxIterations,
                              .memory = h.hoppingSwitch ? h.quenchMemory : LbfgsSettings{}.memory};
    const PointCheck apart = fallenApart(s);
    bool onLapacksLevel = false;
    for (int round = 0; round < warmRounds && !onLapacksLevel; ++round) {
        // Every evaluation starts from the vectors of the one before it, the first from
        // LAPACK: the bits depend on this probe alone.
        forgetKeptVectors(ws);
        const LbfgsOutcome outcome = minimizeLbfgs(lbfgs, v, energy, fg, &abandon, apart);
        total.iterations += outcome.iterations;
        total.evaluations += outcome.evaluations;
        total.maxForce = outcome.maxForce;
        total.converged = outcome.converged;
        total.interrupted = outcome.interrupted;
        if (!outcome.converged) {
            if (lineSearchStalled(outcome)) continue;
            break;
        }
        // Far above a warm level's error at the default residual; a loose quench's may be more.
        const double agreement = std::max(1.0e-9, warmLevelError(solve));
        onLapacksLevel = !warmSolvable(s.model) || std::fabs(fastEnergy(s.model, ws, v).energy - energy) <= agreement;
    }
    return total.converged && onLapacksLevel;
}

// A far start relaxed first without spin-orbit coupling (preRelax spinFree), a real 3N
// eigenproblem in place of the complex 6N one, most of the way down: the run's own quench
// then needs a few gradients. Ends wherever the relaxation ended; the quench decides.
constexpr double spinFreeRelaxTolerance = 1.0e-4;   // hartree/bohr

void relaxSpinFree(const RunSettings& s, Workspace& ws, std::vector<double>& v, const std::atomic<bool>& abandon) {
    if (!ws.spinFree) {
        ModelSwitches switches = s.model.switches;
        switches.spinOrbitSwitch = false;
        // States count the 6N levels either way: the spin-free levels come in spin pairs.
        ModelSettings model = makeModelSettings(*s.model.profile, s.model.atomCount, switches, s.model.stateIndex,
                                                s.model.frozenEigenvectorHessian);
        Workspace surfaceWs = makeWorkspace(model);
        ws.spinFree = std::make_unique<SpinFreeSurface>(SpinFreeSurface{std::move(model), std::move(surfaceWs)});
    }
    SpinFreeSurface& surface = *ws.spinFree;
    const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
        return fastEnergyGradient(surface.model, surface.ws, x, g, minimizerSolve).energy;
    };
    const LbfgsSettings lbfgs{.forceTolerance = spinFreeRelaxTolerance,
                              .maxIterations = s.engine.maxIterations,
                              .memory = s.hopping.quenchMemory};
    forgetKeptVectors(surface.ws);
    double energy = 0.0;
    minimizeLbfgs(lbfgs, v, energy, fg, &abandon, fallenApart(s));
}

void relaxFirst(const RunSettings& s, Workspace& ws, const ProbeJob& job, std::vector<double>& v,
                const std::atomic<bool>& abandon) {
    switch (job.relaxFirst) {
    case FirstRelax::none: break;
    case FirstRelax::neutralPairs: relaxOnNeutralPairs(s.model, v); break;
    case FirstRelax::spinFree: relaxSpinFree(s, ws, v, abandon); break;
    }
}

void reportLbfgs(std::ostream& console, const LbfgsOutcome& total) {
    if (total.interrupted) return;
    console << " L-BFGS:" << fieldI(total.iterations, 6) << " STEPS," << fieldI(total.evaluations, 6)
            << " GRADIENTS, MAX FORCE" << fieldES(total.maxForce, 11, 3) << "\n";
}

bool relaxFast(const RunSettings& s, Workspace& ws, std::ostream& console, std::vector<double>& v,
               const std::atomic<bool>& abandon, std::atomic<int>& crossings) {
    LbfgsOutcome total;
    const bool converged = relaxFastTo(s, ws, v, s.engine.forceTolerance, minimizerSolve, abandon, crossings, total);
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
    result.polishConverged = relaxFastTo(s, ws, v, s.engine.forceTolerance, minimizerSolve, abandon, crossings, total);
    if (result.polishConverged) {
        unpackCoordinates(ws.cluster, v);
        result.polishedEndPoint = v;
        result.polishedRecord = MINIMUM_TYPE{};
        result.polishConverged = describeEndPointFast(s.model, ws, result.polishedRecord);
        if (result.polishConverged) sortAtomsByCharge(result.polishedRecord, s.model.atomCount);
    }
    result.polishCrossings = crossings.load();
}

// Whether record is one of the minima known when the job was made.
bool knownMinimum(const RunSettings& s, const ProbeJob& job, const MINIMUM_TYPE& record) {
    MINIMUM_TYPE copy;   // the identity test permutes what it compares: one entry at a time
    for (const MINIMUM_TYPE& known : *job.knownMinima) {
        copy = known;
        if (matchingEntry(s, record, std::span<MINIMUM_TYPE>(&copy, 1)) > 0) return true;
    }
    return false;
}

// A basin-hopping quench to the loose tolerance, described but not tested; polished here
// unless its end point is one of the minima known when the job was made.
void looseQuench(const RunSettings& s, Workspace& ws, std::ostream& console, const ProbeJob& job,
                 const std::atomic<bool>& abandon, std::atomic<int>& crossings, ProbeResult& result) {
    std::vector<double> v = job.start;
    relaxFirst(s, ws, job, v, abandon);
    LbfgsOutcome total;
    const HoppingSettings& h = s.hopping;
    const Solve solve{true, h.quenchResidual > 0.0 ? h.quenchResidual : minimizerSolve.residual, h.quenchGuards,
                      h.kramersPairs};
    result.success = relaxFastTo(s, ws, v, s.hopping.quenchTolerance, solve, abandon, crossings, total);
    reportLbfgs(console, total);
    if (!result.success || abandon.load()) return;
    result.loose = true;
    unpackCoordinates(ws.cluster, v);
    result.endPoint = v;
    result.minimum = describeEndPointFast(s.model, ws, result.record);
    if (!result.minimum) return;
    sortAtomsByCharge(result.record, s.model.atomCount);
    if (result.record.E0 > job.fileCeiling) {
        result.aboveWindow = true;
        return;
    }
    if (job.knownMinima && knownMinimum(s, job, result.record)) return;
    polishLooseEndPoint(s, ws, result, abandon);
    // The filing tests only new entries, one after the other on its own thread; most polished
    // end points are new, so their test is made here, on the worker's thread. Without the known
    // minima (a job from another rank) the filing tests.
    if (!result.polishConverged || abandon.load() || s.hopping.hessian != StationaryHessian::analytic ||
        !job.knownMinima || knownMinimum(s, job, result.polishedRecord))
        return;
    std::atomic<int> testCrossings{0};
    result.polishTestedMinimum = stationaryTestFast(s.model, ws, s.engine.hessianStep, result.polishedEndPoint,
                                                    result.polishedRecord, ParallelFor{}, testCrossings,
                                                    s.hopping.hessian);
    result.polishTested = true;
    result.testCrossings = testCrossings.load();
}

void minimizeAndAnalyze(const RunSettings& s, const Engine& engine, Workspace& ws, const ParallelFor& parallelFor,
                        std::ostream& console, const ProbeJob& job, const std::atomic<bool>& abandon,
                        ProbeResult& result) {
    // Only an engine that can leave the stationary test to the filing defers it.
    const bool deferred = engine.describe != nullptr && job.deferStationaryTest;
    std::atomic<int> crossings{0};
    if (job.kind == JobKind::restartEntry) {
        unpackCoordinates(ws.cluster, job.start);
        result.success = true;
    } else {
        if (s.search.announceProbes) console << " PROBE NO. " << fieldI(job.number, 4) << " STARTED.\n";
        if (deferred && looseQuenches(s)) {
            looseQuench(s, ws, console, job, abandon, crossings, result);
            result.degenerateGradients = crossings.load();
            return;
        }
        std::vector<double> v = job.start;
        relaxFirst(s, ws, job, v, abandon);
        result.success = engine.relax(s, ws, parallelFor, console, v, abandon, crossings);
        if (result.success) unpackCoordinates(ws.cluster, v);
    }
    if (result.success && !abandon.load() && deferred) {
        result.endPoint.assign(std::size_t(coordinateCount(s.model)), 0.0);
        packCoordinates(ws.cluster, result.endPoint);
        result.minimum = engine.describe(s.model, ws, result.record);
        result.stationaryTestPending = result.minimum;
        // Ordered as a minimum's atoms are, so the identity test sees what it would see after the test.
        if (result.minimum) sortAtomsByCharge(result.record, s.model.atomCount);
    } else if (result.success && !abandon.load()) {
        result.minimum = engine.analyse(s, ws, parallelFor, result.record, crossings);
    }
    result.degenerateGradients = crossings.load();
}

}  // namespace

Engine bindEngine(const RunSettings& settings) {
    if (!fastEngine(settings.engine)) {
        return Engine{
            .relax = [](const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, std::ostream& console,
                        std::vector<double>& v, const std::atomic<bool>& abandon,
                        std::atomic<int>&) { return relaxExact(s, ws, parallelFor, console, v, abandon); },
            .analyse = [](const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, MINIMUM_TYPE& record,
                          std::atomic<int>&) { return analyzeEndPoint(s.model, ws, record, parallelFor); },
        };
    }
    return Engine{
        .relax = [](const RunSettings& s, Workspace& ws, const ParallelFor&, std::ostream& console,
                    std::vector<double>& v, const std::atomic<bool>& abandon,
                    std::atomic<int>& crossings) { return relaxFast(s, ws, console, v, abandon, crossings); },
        .analyse = [](const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, MINIMUM_TYPE& record,
                      std::atomic<int>& crossings) {
            return analyzeEndPointFast(s.model, ws, s.engine.hessianStep, record, parallelFor, crossings);
        },
        .describe = describeEndPointFast,
    };
}

void polishQuench(const RunSettings& settings, Workspace& ws, ProbeResult& result, const std::atomic<bool>& abandon) {
    polishLooseEndPoint(settings, ws, result, abandon);
}

ProbeResult runProbe(const RunSettings& settings, const Engine& engine, Workspace& ws, const ParallelFor& parallelFor,
                     std::ostream& console, const ProbeJob& job, const std::atomic<bool>& abandon) {
    ProbeResult result;
    result.number = job.number;
    result.initialFinds = job.initialFinds;
    std::ostream* savedConsole = ws.console;
    ws.console = &console;
    try {
        minimizeAndAnalyze(settings, engine, ws, parallelFor, console, job, abandon, result);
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
