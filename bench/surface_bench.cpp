// Energies, gradients and Hessians of the search, timed on random compact clusters.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/model_settings.h"
#include "minimize/gradient_method_settings.h"
#include "model/cluster_state.h"
#include "model/workspace.h"
#include "parallel/worker_pool.h"
#include "elements/element_profile.h"
#include "minimize/methods.h"
#include "minimize/minimizer.h"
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

}  // namespace
}  // namespace clusmin
