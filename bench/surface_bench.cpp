// Energies, gradients and Hessians of the search, timed on random compact clusters.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <map>
#include <utility>
#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/model_settings.h"
#include "minimize/gradient_method_settings.h"
#include "model/cluster_state.h"
#include "surface/workspace.h"
#include "parallel/worker_pool.h"
#include "elements/element_profile.h"
#include "minimize/methods.h"
#include "minimize/minimizer.h"
#include "analysis/fast_analysis.h"
#include "minimize/lbfgs.h"
#include "model/hamiltonian.h"
#include "model/hamiltonian_gradient.h"
#include "surface/fast_surface.h"
#include "surface/hessian.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

ModelSettings xenonSettings(int atomCount, bool spinOrbit) {
    ModelSwitches m;
    m.spinOrbitSwitch = spinOrbit;
    return makeModelSettings(xenonProfile(), atomCount, m);
}

std::vector<double> compactGeometry(int atomCount) {
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    const int side = int(std::ceil(std::cbrt(double(atomCount))));
    std::vector<double> v(std::size_t(3 * atomCount));
    for (int i = 0; i < atomCount; ++i) {
        v[std::size_t(i)] = 6.5 * (i % side) + jitter(rng);
        v[std::size_t(atomCount + i)] = 6.5 * ((i / side) % side) + jitter(rng);
        v[std::size_t(2 * atomCount + i)] = 6.5 * (i / (side * side)) + jitter(rng);
    }
    return v;
}

void BM_stateEnergy(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = compactGeometry(s.atomCount);
    for (auto _ : state) benchmark::DoNotOptimize(stateEnergy(s, ws, v));
}
BENCHMARK(BM_stateEnergy)->ArgsProduct({{13, 50}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond);

int allThreads() { return std::max(1, int(std::thread::hardware_concurrency())); }

// A calling thread with its own workspace and, for more than one thread, a pool of
// threads - 1 workers that share its pieces of work.
struct ThreadedCaller {
    WorkerPool pool;
    WorkerState caller;
    std::ostringstream console;
    ParallelFor parallelFor;

    ThreadedCaller(const ModelSettings& s, int threads) {
        startPool(pool, s, threads - 1, nullptr);
        caller.ws = makeWorkspace(s);
        if (threads > 1) {
            parallelFor = [this](int count, const IndexTask& task) {
                clusmin::parallelFor(pool, caller, count, task, console);
            };
        }
    }
};

void BM_forwardGradient(benchmark::State& state) {
    const ModelSettings s = xenonSettings(13, false);
    const int threads = state.range(0) == 0 ? allThreads() : int(state.range(0));
    ThreadedCaller threaded(s, threads);
    WorkerState& caller = threaded.caller;
    const ParallelFor& parallelFor = threaded.parallelFor;
    std::vector<double> v = compactGeometry(13);
    const EnergyFunction f = [&](std::span<const double> p) { return stateEnergy(s, caller.ws, p); };
    DisplacedEnergies displaced;
    if (parallelFor) {
        displaced = [&](std::span<const double> p, double h, std::span<double> energies) {
            displacedStateEnergies(s, parallelFor, p, h, energies);
        };
    }
    const GradientMethodSettings method;
    Minimizer m = makeMinimizer(method, f, displaced, MinimizerIo{}, v.size());
    double e = 0.0;
    for (auto _ : state) benchmark::DoNotOptimize(forwardGradient(m, v, e));
    state.counters["threads"] = threads;
}
BENCHMARK(BM_forwardGradient)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_finiteDifferenceHessian(benchmark::State& state) {
    const ModelSettings s = xenonSettings(13, false);
    const int threads = state.range(0) == 0 ? allThreads() : int(state.range(0));
    ThreadedCaller threaded(s, threads);
    WorkerState& caller = threaded.caller;
    const ParallelFor& parallelFor = threaded.parallelFor;
    unpackCoordinates(caller.ws.cluster, compactGeometry(13));
    for (auto _ : state) finiteDifferenceHessian(s, caller.ws, parallelFor);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_finiteDifferenceHessian)->Arg(1)->Arg(0)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

// The Hamiltonian alone, as every gradient of either engine builds it.
// The whole build, or (lower 1) the part a warm solve reads: the spin-free lower triangle of
// the first spin block (buildSpinFreeLower).
void BM_buildHamiltonian(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    const bool lower = state.range(2) != 0;
    Workspace ws = makeWorkspace(s);
    unpackCoordinates(ws.cluster, compactGeometry(s.atomCount));
    for (auto _ : state) {
        if (lower) {
            buildSpinFreeLower(s, ws);
        } else {
            buildHamiltonian(s, ws);
        }
        benchmark::DoNotOptimize(ws.hamiltonian.a.data());
    }
}
BENCHMARK(BM_buildHamiltonian)
    ->ArgsProduct({{13, 50}, {0, 1}, {0, 1}})
    ->ArgNames({"N", "SO", "lower"})
    ->Unit(benchmark::kMillisecond);

// The polarized model's optional terms (the damped ID-ID term, and the three-body term with
// three_body 1): the build with the exact engine's term-by-term sums (form 0) or the fast
// engine's dipoles (form 1), and the Hellmann-Feynman gradient after it.
ModelSettings polarizedSettings(int atomCount, bool threeBody) {
    ModelSwitches m;
    m.spinOrbitSwitch = m.inducedDipoleSwitch = m.dampingSwitch = true;
    m.threeBodySwitch = threeBody;
    m.threeBodyOrder = threeBody ? 1 : 0;
    return makeModelSettings(xenonProfile(), atomCount, m);
}

void BM_buildPolarizedHamiltonian(benchmark::State& state) {
    const ModelSettings s = polarizedSettings(int(state.range(0)), state.range(2) != 0);
    const IdIdForm form = state.range(1) != 0 ? IdIdForm::dipoles : IdIdForm::termByTerm;
    Workspace ws = makeWorkspace(s);
    unpackCoordinates(ws.cluster, compactGeometry(s.atomCount));
    for (auto _ : state) {
        buildHamiltonian(s, ws, form);
        benchmark::DoNotOptimize(ws.hamiltonian.a.data());
    }
}
BENCHMARK(BM_buildPolarizedHamiltonian)
    ->ArgsProduct({{50}, {0, 1}, {0, 1}})
    ->ArgNames({"N", "form", "three_body"})
    ->Unit(benchmark::kMillisecond);

// The Hellmann-Feynman gradient alone, at a compact geometry's level.
void timeHellmannFeynman(benchmark::State& state, const ModelSettings& s) {
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = compactGeometry(s.atomCount);
    std::vector<double> g(v.size());
    fastEnergy(s, ws, v);
    for (auto _ : state) {
        hamiltonianGradient(s, ws.cluster, ws.fast.psi.data(), g, ws.fast.gradient);
        benchmark::DoNotOptimize(g.data());
    }
}

void BM_polarizedGradient(benchmark::State& state) {
    timeHellmannFeynman(state, polarizedSettings(int(state.range(0)), state.range(1) != 0));
}
BENCHMARK(BM_polarizedGradient)->ArgsProduct({{50}, {0, 1}})->ArgNames({"N", "three_body"})->Unit(benchmark::kMillisecond);

// The fast engine: the eigenpair alone, the gradient assembly alone, and both together.
void BM_fastEnergy(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = compactGeometry(s.atomCount);
    for (auto _ : state) {
        forgetDenseSolve(ws);
        benchmark::DoNotOptimize(fastEnergy(s, ws, v));
    }
}
BENCHMARK(BM_fastEnergy)->ArgsProduct({{13, 50}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond);

void BM_hellmannFeynmanGradient(benchmark::State& state) {
    timeHellmannFeynman(state, xenonSettings(int(state.range(0)), state.range(1) != 0));
}
BENCHMARK(BM_hellmannFeynmanGradient)->ArgsProduct({{13, 50}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond);

// compactGeometry relaxed by the fast engine, once per cluster: the neighbourhood where a
// minimization spends most of its gradients.
const std::vector<double>& relaxedGeometry(const ModelSettings& s) {
    static std::map<std::pair<int, bool>, std::vector<double>> relaxed;
    std::vector<double>& v = relaxed[{s.atomCount, s.switches.spinOrbitSwitch}];
    if (v.empty()) {
        v = compactGeometry(s.atomCount);
        Workspace ws = makeWorkspace(s);
        double e = 0.0;
        const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
            return fastEnergyGradient(s, ws, x, g).energy;
        };
        minimizeLbfgs(LbfgsSettings{}, v, e, fg, nullptr);
    }
    return v;
}

// Warm-started energies and gradients along a path from v0, each geometry a step of up to
// 0.02 bohr per coordinate from the last, as a minimization asks for them; counts the block
// products per evaluation and the evaluations LAPACK solved.
void timeWarmPath(benchmark::State& state, const ModelSettings& s, const std::vector<double>& v0,
                  Solve solve = minimizerSolve) {
    Workspace ws = makeWorkspace(s);
    std::vector<double> v(v0), g(v0.size());
    long step = 0, products = 0, dense = 0;
    const auto moveOn = [&] {
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = v0[i] + 0.2 * std::sin(0.1 * double(step) + 1.3 * double(i));
        ++step;
    };
    moveOn();
    fastEnergyGradient(s, ws, v, g);
    for (auto _ : state) {
        moveOn();
        const FastLevel level = fastEnergyGradient(s, ws, v, g, solve);
        products += level.products;
        if (level.products == 0 || level.products >= warmProducts) ++dense;
        benchmark::DoNotOptimize(level);
    }
    state.counters["products"] = benchmark::Counter(double(products), benchmark::Counter::kAvgIterations);
    state.counters["dense"] = benchmark::Counter(double(dense), benchmark::Counter::kAvgIterations);
}

// Around a minimum (LAPACK for the smallest clusters, see warmSolvable).
void BM_fastEnergyGradient(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    timeWarmPath(state, s, relaxedGeometry(s));
}
BENCHMARK(BM_fastEnergyGradient)->ArgsProduct({{10, 13, 16, 19, 24, 50}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond);

// The same with spin-orbit coupling, one vector of each Kramers pair kept (kramersPairs), and
// with the loose quench's one guard and residual 1e-6 (quenchGuards, quenchResidual) beside it.
void BM_fastEnergyGradientPairs(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), true);
    const double residual = state.range(2) != 0 ? 1.0e-6 : 1.0e-9;
    const Solve solve = state.range(1) != 0 ? Solve{true, residual, 2, true} : Solve{true, residual, 1};
    timeWarmPath(state, s, relaxedGeometry(s), solve);
}
BENCHMARK(BM_fastEnergyGradientPairs)
    ->ArgsProduct({{24, 50}, {0, 1}, {0, 1}})
    ->ArgNames({"N", "kramers", "loose"})
    ->Unit(benchmark::kMillisecond);

// Through random compact geometries, where the levels lie close and the solve needs more products.
void BM_fastEnergyGradientCompact(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), true);
    timeWarmPath(state, s, compactGeometry(s.atomCount));
}
BENCHMARK(BM_fastEnergyGradientCompact)->Arg(50)->ArgName("N")->Unit(benchmark::kMillisecond);

// The polarized model (spin-orbit coupling and the damped ID-ID term) along the same path.
void BM_fastEnergyGradientPolarized(benchmark::State& state) {
    ModelSwitches m;
    m.spinOrbitSwitch = true;
    m.inducedDipoleSwitch = true;
    m.dampingSwitch = true;
    const ModelSettings s = makeModelSettings(xenonProfile(), int(state.range(0)), m);
    timeWarmPath(state, s, compactGeometry(s.atomCount));
}
BENCHMARK(BM_fastEnergyGradientPolarized)->Arg(50)->ArgName("N")->Unit(benchmark::kMillisecond);

// The same geometries solved by LAPACK every time, as a Python call or the first step does.
void BM_fastEnergyGradientDense(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = compactGeometry(s.atomCount);
    std::vector<double> g(v.size());
    for (auto _ : state) {
        forgetDenseSolve(ws);
        benchmark::DoNotOptimize(fastEnergyGradient(s, ws, v, g));
    }
}
BENCHMARK(BM_fastEnergyGradientDense)->ArgsProduct({{10, 13, 16, 19, 24, 50}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond);

// One whole fast probe from a compact start: L-BFGS, then the stationary test on all threads.
void BM_fastProbe(benchmark::State& state) {
    const ModelSettings s = xenonSettings(int(state.range(0)), state.range(1) != 0);
    ThreadedCaller threaded(s, allThreads());
    Workspace& ws = threaded.caller.ws;
    std::vector<double> g;
    int steps = 0;
    double minimizeSeconds = 0.0, testSeconds = 0.0;
    for (auto _ : state) {
        std::vector<double> v = compactGeometry(s.atomCount);
        double e = 0.0;
        forgetKeptVectors(ws);
        const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> grad) {
            return fastEnergyGradient(s, ws, x, grad, minimizerSolve).energy;
        };
        const auto start = std::chrono::steady_clock::now();
        const LbfgsOutcome outcome = minimizeLbfgs(LbfgsSettings{}, v, e, fg, nullptr);
        const auto minimized = std::chrono::steady_clock::now();
        unpackCoordinates(ws.cluster, v);
        MINIMUM_TYPE record;
        std::atomic<int> crossings{0};
        benchmark::DoNotOptimize(analyzeEndPointFast(s, ws, 1e-4, record, threaded.parallelFor, crossings));
        const auto tested = std::chrono::steady_clock::now();
        steps = outcome.evaluations;
        minimizeSeconds += std::chrono::duration<double>(minimized - start).count();
        testSeconds += std::chrono::duration<double>(tested - minimized).count();
    }
    state.counters["gradients"] = steps;
    state.counters["minimize_s"] = benchmark::Counter(minimizeSeconds, benchmark::Counter::kAvgIterations);
    state.counters["test_s"] = benchmark::Counter(testSeconds, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_fastProbe)->ArgsProduct({{13, 24, 50}, {1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace clusmin
