// The evaluation path must not allocate: it runs millions of times in a search.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <cmath>
#include <vector>

#include "model/cluster_state.h"
#include "config/model_settings.h"
#include "surface/workspace.h"
#include "elements/element_profile.h"
#include "model/hamiltonian.h"
#include "surface/analytic_hessian.h"
#include "surface/fast_surface.h"
#include "surface/hessian.h"
#include "surface/state_energy.h"

namespace {
// Atomic because any thread may allocate, and constant-initialized, so allocations made before
// main are counted correctly too. Relaxed increments are enough, as no other data is ordered by
// the count.
std::atomic<long> allocations{0};
}

// Counting replacements of the global allocation functions; they pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here, so an empty request
    // takes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace clusmin {
namespace {

// Runs each evaluation routine between two readings of the counter, for real and complex matrices
// and with the frozen mode off and on. The model, workspace and vectors are made before the first
// reading, so their storage is not counted.
TEST(EvaluationPath, AllocatesNothing) {
    for (const bool spinOrbit : {false, true}) {
        for (const bool frozen : {false, true}) {
            ModelSwitches m;
            m.spinOrbitSwitch = spinOrbit;
            m.inducedDipoleSwitch = m.threeBodySwitch = m.externalFieldSwitch = true;
            m.dampingSwitch = true;
            m.threeBodyOrder = 5;
            m.fieldCode = 1;
            m.fieldStrength = 1e9;
            const ModelSettings s = makeModelSettings(xenonProfile(), 4, m, 1, frozen);
            Workspace ws = makeWorkspace(s);
            const std::vector<double> v{0.0, 5.9, 0.3, 2.9, 0.1, 0.2, 5.5, 2.8, -0.2, 0.0, 0.4, 4.9};
            std::vector<double> g(v.size());
            stateAnalysis(s, ws);   // eigenvectors for the frozen mode
            const long before = allocations.load();
            // Summing the results into sink uses every returned value, and the check at the end
            // fails if one of them made the sum NaN.
            double sink = stateEnergy(s, ws, v);
            sink += currentStateEnergy(s, ws);
            buildHamiltonian(s, ws);
            const double twoE0 = 2.0 * sink;
            // Only the allocations of the Hessian elements matter here; their values are not
            // compared with anything.
            ws.hessian(1, 1) = hessianDiagonalElement(s, ws, 1, twoE0);
            ws.hessian(2, 2) = hessianDiagonalElement(s, ws, 2, twoE0);
            sink += hessianOffDiagonalElement(s, ws, 1, 2, twoE0);
            sink += fastEnergyGradient(s, ws, v, g).energy + fastEnergy(s, ws, v).energy + g[0];
            EXPECT_EQ(allocations.load() - before, 0) << "spin-orbit " << spinOrbit << ", frozen " << frozen;
            EXPECT_TRUE(sink == sink);
        }
    }
}

// The warm-started solve, complex with spin-orbit coupling and real without, works in its
// scratch too.
TEST(EvaluationPath, WarmSolveAllocatesNothing) {
    // The model has 24 atoms because smaller clusters do not use the warm-started solve.
    for (const bool spinOrbit : {false, true}) {
        ModelSwitches m;
        m.spinOrbitSwitch = spinOrbit;
        const ModelSettings s = makeModelSettings(xenonProfile(), 24, m);
        Workspace ws = makeWorkspace(s);
        std::vector<double> v(72);
        // Puts the atoms on a 3 x 3 x 3 lattice of spacing 6.6, with the divisor 1, 3 or 9 picking
        // the x, y or z cell. For k = 29, the y of atom 5, the cell is 5 / 3 % 3 = 1, giving 6.6
        // plus a jitter of at most 0.3.
        for (int k = 0; k < 72; ++k)
            v[std::size_t(k)] = 6.6 * ((k % 24) / (k < 24 ? 1 : k < 48 ? 3 : 9) % 3) + 0.3 * std::sin(k);
        std::vector<double> g(v.size());
        // This first solve is dense and leaves the vectors the warm one starts from; without it
        // the counted call would have nothing to start on.
        fastEnergyGradient(s, ws, v, g);
        v[5] += 0.01;
        const long before = allocations.load();
        const FastLevel level = fastEnergyGradient(s, ws, v, g, minimizerSolve);
        EXPECT_EQ(allocations.load() - before, 0) << "spin-orbit " << spinOrbit;
        // A dense solve reports zero products, so this shows that the counted call did enter the
        // warm solve.
        EXPECT_GT(level.products, 0) << "spin-orbit " << spinOrbit;
    }
}

// The analytic Hessian sizes its storage on the first call and allocates nothing after it.
TEST(EvaluationPath, AnalyticHessianAllocatesOnlyOnItsFirstCall) {
    for (const bool spinOrbit : {false, true}) {
        ModelSwitches m;
        m.spinOrbitSwitch = spinOrbit;
        m.inducedDipoleSwitch = m.threeBodySwitch = m.externalFieldSwitch = m.dampingSwitch = true;
        m.threeBodyOrder = 5;
        m.fieldCode = 1;
        m.fieldStrength = 1e9;
        const ModelSettings s = makeModelSettings(xenonProfile(), 4, m);
        Workspace ws = makeWorkspace(s);
        std::vector<double> v{0.0, 5.9, 0.3, 2.9, 0.1, 0.2, 5.5, 2.8, -0.2, 0.0, 0.4, 4.9};
        RealMatrix H = makeRealMatrix(12);
        ASSERT_TRUE(analyticHessian(s, ws, v, H).ok);
        // Moves the x of atom 3 from 2.9 to 2.91, so the counted call works on a new geometry with
        // the storage already sized.
        v[3] += 0.01;
        const long before = allocations.load();
        EXPECT_TRUE(analyticHessian(s, ws, v, H).ok);
        EXPECT_EQ(allocations.load() - before, 0) << "spin-orbit " << spinOrbit;
    }
}

}  // namespace
}  // namespace clusmin
