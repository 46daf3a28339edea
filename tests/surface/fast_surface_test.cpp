#include "surface/fast_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// A puckered ring of six atoms at neighbour distances near those of the dimer ion, in the
// packed order (x of every atom, then y, then z).
std::vector<double> ring(double radius) {
    constexpr int n = 6;
    std::vector<double> v(3 * n);
    for (int k = 0; k < n; ++k) {
        const double phi = 1.0471975511965976 * k + 0.05 * k * k;
        v[std::size_t(k)] = radius * std::cos(phi);
        v[std::size_t(n + k)] = radius * std::sin(phi) + 0.1 * k;
        v[std::size_t(2 * n + k)] = (k % 2 ? 0.8 : -0.7) + 0.03 * k;
    }
    return v;
}

ModelSwitches terms(bool spinOrbit, bool everything, int threeBodyOrder) {
    ModelSwitches m;
    m.spinOrbitSwitch = spinOrbit;
    if (everything) {
        m.inducedDipoleSwitch = m.threeBodySwitch = m.dampingSwitch = true;
        m.threeBodyOrder = threeBodyOrder;
        m.externalFieldSwitch = true;
        m.fieldCode = 1;
        m.fieldStrength = 5.0e9;
    }
    return m;
}

struct Case {
    const ElementProfile& profile;
    double radius;
};
const Case gases[] = {{xenonProfile(), 6.4}, {kryptonProfile(), 5.8}, {argonProfile(), 5.3}};

std::string name(const ElementProfile& p, bool spinOrbit, bool everything, int state) {
    return std::string(p.symbol) + (spinOrbit ? " SO" : "") + (everything ? " all terms" : "") + " state " +
           std::to_string(state);
}

TEST(FastSurface, LevelEqualsTheExactEngineAndGradientItsDifferences) {
    for (const Case& gas : gases) {
        for (const bool spinOrbit : {false, true}) {
            for (const bool everything : {false, true}) {
                for (const int state : {1, 2, 7}) {
                    SCOPED_TRACE(name(gas.profile, spinOrbit, everything, state));
                    const ModelSettings model = makeModelSettings(
                        gas.profile, 6, terms(spinOrbit, everything, gas.profile.maxThreeBodyOrder), state);
                    Workspace ws = makeWorkspace(model);
                    const std::vector<double> v = ring(gas.radius);
                    std::vector<double> g(v.size());
                    const FastLevel level = fastEnergyGradient(model, ws, v, g);
                    ASSERT_TRUE(level.ok);
                    EXPECT_FALSE(level.crossing);
                    EXPECT_NEAR(level.energy, stateEnergy(model, ws, v), 1e-12);

                    constexpr double h = 1e-4;
                    std::vector<double> x = v;
                    double largest = 0.0;
                    for (std::size_t k = 0; k < v.size(); ++k) largest = std::max(largest, std::fabs(g[k]));
                    ASSERT_GT(largest, 1e-4);
                    for (std::size_t k = 0; k < v.size(); ++k) {
                        const auto at = [&](double d) {
                            x[k] = v[k] + d;
                            const double e = fastEnergy(model, ws, x).energy;
                            x[k] = v[k];
                            return e;
                        };
                        const double fd = (8.0 * (at(h) - at(-h)) - (at(2 * h) - at(-2 * h))) / (12.0 * h);
                        EXPECT_NEAR(g[k], fd, 1e-7 * largest + 1e-10) << "component " << k;
                    }
                }
            }
        }
    }
}

// A linear symmetric trimer without spin-orbit coupling has Pi levels: the x and y orbitals
// give two spatial states of one energy, beside the spin pair. Their eigenvectors are any
// mixture, so the gradient is taken by differences, and by symmetry it has no x or y part.
TEST(FastSurface, AccidentalDegeneracyFallsBackToDifferences) {
    const ModelSettings probe = makeModelSettings(xenonProfile(), 3, ModelSwitches{}, 1);
    const std::vector<double> v{0, 0, 0, 0, 0, 0, -6.1, 0.0, 6.3};
    Workspace scan = makeWorkspace(probe);
    std::vector<double> w(18);
    stateEnergy(probe, scan, v);
    std::copy(scan.eigenvalues.begin(), scan.eigenvalues.end(), w.begin());
    int crossings = 0;
    for (int state = 1; state <= 18; state += 2) {
        SCOPED_TRACE(state);
        const ModelSettings model = makeModelSettings(xenonProfile(), 3, ModelSwitches{}, state);
        Workspace ws = makeWorkspace(model);
        std::vector<double> g(v.size());
        const FastLevel level = fastEnergyGradient(model, ws, v, g);
        ASSERT_TRUE(level.ok);
        EXPECT_NEAR(level.energy, w[std::size_t(state - 1)], 1e-12);
        // Four equal levels (two spatial states times two spins) are a crossing.
        const bool fourFold = (state + 2 <= 18 && std::fabs(w[std::size_t(state + 1)] - w[std::size_t(state - 1)]) < 1e-10) ||
                              (state >= 3 && std::fabs(w[std::size_t(state - 3)] - w[std::size_t(state - 1)]) < 1e-10);
        EXPECT_EQ(level.crossing, fourFold);
        if (!level.crossing) continue;
        ++crossings;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(g[std::size_t(k)], 0.0, 1e-9) << "component " << k;
        std::vector<double> x = v;
        x[6] -= 1e-4;
        const double down = fastEnergy(model, ws, x).energy;
        x[6] += 2e-4;
        const double up = fastEnergy(model, ws, x).energy;
        EXPECT_NEAR(g[6], (up - down) / 2e-4, 1e-6);
    }
    EXPECT_GE(crossings, 2);
}

TEST(FastSurface, NonFiniteCoordinatesFailTheEvaluation) {
    for (const bool spinOrbit : {false, true}) {
        const ModelSettings model = makeModelSettings(xenonProfile(), 2, terms(spinOrbit, false, 1), 1);
        Workspace ws = makeWorkspace(model);
        const std::vector<double> v{0.0, 0.0, 0.0, 0.0, 0.0, std::nan("")};
        std::vector<double> g(v.size());
        const FastLevel level = fastEnergyGradient(model, ws, v, g);
        EXPECT_FALSE(level.ok);
        EXPECT_TRUE(std::isnan(level.energy));
        EXPECT_TRUE(std::isnan(g[0]));
    }
}

}  // namespace
}  // namespace clusmin
