#include "surface/fast_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <complex>
#include <string>
#include <vector>

#include "config/model_settings.h"
#include "elements/element_profile.h"
#include "model/hamiltonian.h"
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

// A compact 24-atom cluster, the smallest the warm-started solve runs on: atoms on a jittered
// 3 x 3 x 3 lattice of spacing `spacing`, moved along a path by `phase`.
std::vector<double> lattice24(double spacing, double phase) {
    constexpr int n = 24;
    std::vector<double> v(3 * n);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) {
            const int cell = c == 0 ? i % 3 : c == 1 ? (i / 3) % 3 : i / 9;
            const int k = c * n + i;
            v[std::size_t(k)] = spacing * cell + 0.4 * std::sin(1.7 * k + 0.3) + 0.05 * std::sin(phase + 1.3 * k);
        }
    return v;
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
    return d;
}

// Along a path of small steps, as a minimization takes them, the warm-started solve gives
// LAPACK's level and a gradient within its residual, for every term and an excited pair.
TEST(FastSurface, WarmSolveFollowsLapackAlongAPath) {
    for (const Case& gas : gases) {
        for (const bool spinOrbit : {false, true}) {
            for (const bool everything : {false, true}) {
                for (const int state : {1, 4}) {
                    SCOPED_TRACE(name(gas.profile, spinOrbit, everything, state));
                    const ModelSettings model = makeModelSettings(
                        gas.profile, 24, terms(spinOrbit, everything, gas.profile.maxThreeBodyOrder), state);
                    ASSERT_TRUE(warmSolvable(model));
                    Workspace warm = makeWorkspace(model), dense = makeWorkspace(model);
                    std::vector<double> gw(72), gd(72);
                    int warmSolves = 0;
                    for (int step = 0; step < 6; ++step) {
                        const std::vector<double> v = lattice24(gas.radius, 0.3 * step);
                        // Also a loose quench's solves: one guard vector, a looser residual,
                        // one vector of each Kramers pair.
                        for (const Solve& solve : {minimizerSolve, hessianSolve, Solve{true, 1.0e-9, 1},
                                                   Solve{true, 1.0e-6, 1}, Solve{true, 1.0e-9, 2, true},
                                                   Solve{true, 1.0e-6, 2, true}}) {
                            const FastLevel a = fastEnergyGradient(model, warm, v, gw, solve);
                            const FastLevel b = fastEnergyGradient(model, dense, v, gd);
                            ASSERT_TRUE(a.ok && b.ok);
                            if (a.products > 0 && a.products < warmProducts) ++warmSolves;
                            const double energyError = std::max(1e-12, warmLevelError(solve));
                            EXPECT_NEAR(a.energy, b.energy, energyError);
                            EXPECT_LT(largestDifference(gw, gd), 20.0 * solve.residual) << "step " << step;
                            std::vector<double> qw(24), qd(24);
                            fastAtomCharges(model, warm, qw);
                            fastAtomCharges(model, dense, qd);
                            EXPECT_LT(largestDifference(qw, qd), std::max(1e-6, 100.0 * solve.residual));
                        }
                    }
                    EXPECT_GE(warmSolves, 16);   // the first solve of the path is dense
                }
            }
        }
    }
}

// A warm solve reads the spin-free lower part of the build and makes the spin-orbit elements
// itself: from the same kept vectors it gives the bits it gives on the whole matrix, for
// every term and with the Kramers-paired solve too.
TEST(FastSurface, WarmSolveFromThePartialBuildHasTheWholeMatrixsBits) {
    for (const bool spinOrbit : {false, true}) {
        SCOPED_TRACE(spinOrbit ? "SO" : "no SO");
        const ModelSettings model = makeModelSettings(xenonProfile(), 24, terms(spinOrbit, true, 1), 1);
        for (const Solve& solve : {minimizerSolve, Solve{true, 1.0e-9, 2, true}}) {
            Workspace partial = makeWorkspace(model), whole = makeWorkspace(model);
            std::vector<double> g(72);
            fastEnergyGradient(model, partial, lattice24(6.4, 0.0), g);
            fastEnergyGradient(model, whole, lattice24(6.4, 0.0), g);
            for (int step = 1; step <= 3; ++step) {
                const std::vector<double> v = lattice24(6.4, 0.3 * step);
                const FastLevel a = fastEnergy(model, partial, v, solve);
                unpackCoordinates(whole.cluster, v);
                buildHamiltonian(model, whole, IdIdForm::dipoles);
                const FastLevel b = solveSelectedLevel(model, whole, solve);
                ASSERT_TRUE(a.ok && b.ok && a.products > 0 && a.products < warmProducts);
                EXPECT_EQ(std::memcmp(&a.energy, &b.energy, sizeof(double)), 0) << step;
                EXPECT_EQ(std::memcmp(partial.fast.psi.data(), whole.fast.psi.data(),
                                      partial.fast.psi.size() * sizeof(Complex)),
                          0)
                    << step;
            }
        }
    }
}

// Vectors kept from a far geometry, or none, still give LAPACK's level: by convergence from
// the poor start or by handing over to LAPACK. The same start gives the same bits.
TEST(FastSurface, WarmSolveFromAPoorStartStillFindsTheLevel) {
    const ModelSettings model = makeModelSettings(xenonProfile(), 24, terms(true, false, 1), 1);
    Workspace ws = makeWorkspace(model), dense = makeWorkspace(model);
    std::vector<double> g(72), gd(72), again(72);
    const std::vector<double> far = lattice24(8.5, 0.0), here = lattice24(6.4, 2.0);
    const FastLevel exact = fastEnergyGradient(model, dense, here, gd);

    forgetKeptVectors(ws);
    const FastLevel fresh = fastEnergyGradient(model, ws, here, g, minimizerSolve);
    EXPECT_EQ(fresh.products, 0);
    EXPECT_EQ(fresh.energy, exact.energy);

    fastEnergy(model, ws, far);
    const std::vector<std::complex<double>> start = ws.fast.kept;
    const FastLevel poor = fastEnergyGradient(model, ws, here, g, minimizerSolve);
    EXPECT_GT(poor.products, 0);
    EXPECT_NEAR(poor.energy, exact.energy, 1e-12);
    EXPECT_LT(largestDifference(g, gd), 1e-8);

    std::copy(start.begin(), start.end(), ws.fast.kept.begin());
    ws.fast.keptValid = true;
    const FastLevel repeat = fastEnergyGradient(model, ws, here, again, minimizerSolve);
    EXPECT_EQ(repeat.energy, poor.energy);
    EXPECT_EQ(again, g);

    // A start that spans nothing hands over to LAPACK, which completes the partial build first.
    for (const Solve& solve : {minimizerSolve, Solve{true, 1.0e-9, 2, true}}) {
        std::fill(ws.fast.kept.begin(), ws.fast.kept.end(), std::complex<double>{});
        ws.fast.keptValid = true;
        const FastLevel handed = fastEnergyGradient(model, ws, here, again, solve);
        EXPECT_EQ(handed.energy, exact.energy);
        EXPECT_EQ(again, gd);
    }
}

// An end point is solved densely several times over (the quench's check, its description,
// the polish's first gradient): a dense solve asked for again before anything is built is
// the first one, and the workspace is left as a new solve would leave it.
TEST(FastSurface, ARepeatedDenseSolveIsTheFirstAndNeverStale) {
    const ModelSettings model = makeModelSettings(xenonProfile(), 24, terms(true, false, 1), 1);
    const std::vector<double> here = lattice24(6.4, 2.0), there = lattice24(6.4, 2.3);
    const auto charges = [&](const Workspace& w) {
        std::vector<double> q(24);
        fastAtomCharges(model, w, q);
        return q;
    };
    Workspace ws = makeWorkspace(model);
    std::vector<double> g(72), reference(72);

    // Forgotten vectors: the dense solve again, and its block kept for the next warm solve.
    fastEnergy(model, ws, here);
    forgetKeptVectors(ws);
    const FastLevel first = fastEnergyGradient(model, ws, here, g, minimizerSolve);
    Workspace fresh = makeWorkspace(model);
    const FastLevel expected = fastEnergyGradient(model, fresh, here, reference, minimizerSolve);
    EXPECT_EQ(first.products, 0);
    EXPECT_EQ(first.energy, expected.energy);
    EXPECT_EQ(g, reference);
    const FastLevel warm = fastEnergyGradient(model, ws, there, g, minimizerSolve);
    const FastLevel warmExpected = fastEnergyGradient(model, fresh, there, reference, minimizerSolve);
    EXPECT_GT(warm.products, 0);
    EXPECT_EQ(warm.energy, warmExpected.energy);
    EXPECT_EQ(g, reference);
    // A warm solve is no dense one to repeat.
    Workspace lapack = makeWorkspace(model);
    EXPECT_EQ(fastEnergyGradient(model, ws, there, g).energy, fastEnergyGradient(model, lapack, there, reference).energy);
    EXPECT_EQ(g, reference);

    // A build since (at `there`): solved anew, not the state of the last build.
    const FastLevel again = fastEnergy(model, ws, here);
    Workspace other = makeWorkspace(model);
    EXPECT_EQ(again.energy, fastEnergy(model, other, here).energy);
    EXPECT_EQ(charges(ws), charges(other));

    // A warm solve asked for with the block kept is a warm solve, not the dense one repeated.
    const FastLevel asked = fastEnergyGradient(model, ws, here, g, minimizerSolve);
    EXPECT_EQ(asked.energy, fastEnergyGradient(model, other, here, reference, minimizerSolve).energy);
    EXPECT_EQ(g, reference);
}

}  // namespace
}  // namespace clusmin
