// The fast engine's energy and gradient at Xe13+, the cost the Python module's
// energy_and_gradient is measured against (bench/python_call_cost.py uses the same geometry).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "bench_geometry.h"
#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "surface/workspace.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

// The geometry bench/python_call_cost.py rebuilds.
constexpr double latticeSpacing = 6.5;   // bohr

void BM_fastEnergyGradientLattice(benchmark::State& state) {
    ModelSwitches m;
    m.spinOrbitSwitch = state.range(1) != 0;
    const ModelSettings s = makeModelSettings(xenonProfile(), int(state.range(0)), m);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = latticeGeometry(s.atomCount, latticeSpacing);
    std::vector<double> gradient(v.size());
    for (auto _ : state) {
        forgetDenseSolve(ws);   // a dense solve every time, as a Python call makes one
        benchmark::DoNotOptimize(fastEnergyGradient(s, ws, v, gradient));
    }
}
BENCHMARK(BM_fastEnergyGradientLattice)->ArgsProduct({{13}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clusmin
