// The fast engine's energy and gradient at Xe13+, the cost the Python module's
// energy_and_gradient is measured against (bench/python_call_cost.py uses the same geometry).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "surface/workspace.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

// Atom i at 6.5 bohr lattice points of a 3 x 3 x 3 block, moved by 0.4 sin(1.7 k + 0.3) in
// its packed component k; written out so that a Python script can rebuild it exactly.
std::vector<double> latticeGeometry(int atomCount) {
    std::vector<double> v(std::size_t(3 * atomCount));
    for (int i = 0; i < atomCount; ++i) {
        const int cell[3] = {i % 3, (i / 3) % 3, i / 9};
        for (int c = 0; c < 3; ++c) {
            const int k = c * atomCount + i;
            v[std::size_t(k)] = 6.5 * cell[c] + 0.4 * std::sin(1.7 * k + 0.3);
        }
    }
    return v;
}

void BM_fastEnergyGradientLattice(benchmark::State& state) {
    ModelSwitches m;
    m.spinOrbitSwitch = state.range(1) != 0;
    const ModelSettings s = makeModelSettings(xenonProfile(), int(state.range(0)), m);
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = latticeGeometry(s.atomCount);
    std::vector<double> gradient(v.size());
    for (auto _ : state) benchmark::DoNotOptimize(fastEnergyGradient(s, ws, v, gradient));
}
BENCHMARK(BM_fastEnergyGradientLattice)->ArgsProduct({{13}, {0, 1}})->ArgNames({"N", "SO"})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace clusmin
