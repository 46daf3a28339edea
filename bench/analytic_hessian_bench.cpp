// One Hessian of the fast engine's stationary test, analytic against differences of
// gradients, and one gradient for scale, at the sizes of the global search.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "analysis/fast_analysis.h"
#include "bench_geometry.h"
#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "surface/analytic_hessian.h"
#include "surface/fast_surface.h"
#include "surface/workspace.h"

namespace clusmin {
namespace {

std::vector<double> layeredGeometry(int atomCount) { return latticeGeometry(atomCount, 6.8); }

// Arguments: N, spin-orbit coupling, induced dipoles (damped).
ModelSettings benchModel(const benchmark::State& state) {
    ModelSwitches m;
    m.spinOrbitSwitch = state.range(1) != 0;
    m.inducedDipoleSwitch = m.dampingSwitch = state.range(2) != 0;
    return makeModelSettings(xenonProfile(), int(state.range(0)), m);
}

void BM_gradient(benchmark::State& state) {
    const ModelSettings s = benchModel(state);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = layeredGeometry(s.atomCount);
    std::vector<double> gradient(v.size());
    for (auto _ : state) {
        forgetDenseSolve(ws);   // a dense solve every time, as a Python call makes one
        benchmark::DoNotOptimize(fastEnergyGradient(s, ws, v, gradient));
    }
}

void BM_analyticHessian(benchmark::State& state) {
    const ModelSettings s = benchModel(state);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = layeredGeometry(s.atomCount);
    RealMatrix H = makeRealMatrix(coordinateCount(s));
    for (auto _ : state) benchmark::DoNotOptimize(analyticHessian(s, ws, v, H));
}

// The whole stationary test on one thread; argument 3: 1 forward differences, 2 analytic.
void BM_stationaryTest(benchmark::State& state) {
    const ModelSettings s = benchModel(state);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = layeredGeometry(s.atomCount);
    const StationaryHessian method = state.range(3) == 2 ? StationaryHessian::analytic : StationaryHessian::forward;
    MINIMUM_TYPE record;
    std::atomic<int> crossings{0};
    for (auto _ : state) benchmark::DoNotOptimize(stationaryTestFast(s, ws, 1e-4, v, record, {}, crossings, method));
}

BENCHMARK(BM_gradient)->Args({26, 1, 0})->Args({50, 1, 0})->Args({30, 1, 1})->Args({50, 1, 1})->ArgNames({"N", "SO", "ID"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_analyticHessian)->Args({26, 1, 0})->Args({50, 1, 0})->Args({30, 1, 1})->Args({26, 0, 0})
    ->ArgNames({"N", "SO", "ID"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stationaryTest)->ArgsProduct({{26}, {1}, {0}, {1, 2}})->Args({50, 1, 0, 1})->Args({50, 1, 0, 2})
    ->Args({30, 1, 1, 1})->Args({30, 1, 1, 2})->ArgNames({"N", "SO", "ID", "method"})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace clusmin
