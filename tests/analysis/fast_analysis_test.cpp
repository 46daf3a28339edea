#include "analysis/fast_analysis.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "analysis/identity.h"
#include "elements/element_profile.h"
#include "minimize/lbfgs.h"
#include "model/cluster_state.h"
#include "surface/fast_surface.h"

namespace clusmin {
namespace {

RealMatrix identity(int n) {
    RealMatrix m{n, std::vector<double>(std::size_t(n * n), 0.0)};
    for (int i = 1; i <= n; ++i) m(i, i) = 1.0;
    return m;
}

void addOuter(RealMatrix& m, const std::vector<double>& u, double weight) {
    for (int r = 1; r <= m.ld; ++r)
        for (int c = 1; c <= m.ld; ++c) m(r, c) += weight * u[std::size_t(r - 1)] * u[std::size_t(c - 1)];
}

// The rigid motions of a packed geometry, unnormalized: translations, then the rotations
// about the given axes through the origin.
std::vector<std::vector<double>> rigidMotions(const std::vector<double>& v, int n,
                                              const std::vector<std::array<double, 3>>& axes) {
    std::vector<std::vector<double>> out;
    for (int a = 0; a < 3; ++a) {
        std::vector<double> t(v.size(), 0.0);
        for (int i = 0; i < n; ++i) t[std::size_t(a * n + i)] = 1.0;
        out.push_back(t);
    }
    for (const std::array<double, 3>& u : axes) {
        std::vector<double> r(v.size(), 0.0);
        for (int i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) {
                const int b = (a + 1) % 3, c = (a + 2) % 3;
                r[std::size_t(a * n + i)] = u[b] * v[std::size_t(c * n + i)] - u[c] * v[std::size_t(b * n + i)];
            }
        out.push_back(r);
    }
    return out;
}

TEST(FastAnalysis, RigidModesLeaveTheVibrationalSpaceUntouched) {
    using Axes = std::vector<std::array<double, 3>>;
    const Axes all{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double s = std::sqrt(0.5);
    struct Case {
        const char* name;
        int atoms;
        std::vector<double> v;   // packed x, y, z
        bool field;              // along x
        Axes rotations;          // the rotations that are rigid motions here
        int vibrational;
        double tolerance;
    };
    const std::vector<double> bent{0, 5, 0, 1, 0, 0, 6, 2, 0, 0, 0, 5};
    const Case cases[] = {
        {"tetrahedron-like", 4, bent, false, all, 6, 1e-12},
        {"linear trimer", 3, {-5, 0, 5.5, 0, 0, 0, 0, 0, 0}, false, {{0, 1, 0}, {0, 0, 1}}, 4, 1e-12},
        // 4e-5 bohr off the line, as filed trimers are: the rotation about the line is no
        // mode but one of the two bends.
        {"nearly linear trimer", 3, {-5, 0, 5.5, 0, 4e-5, 0, 0, 0, 3e-5}, false, {{0, 1, 0}, {0, 0, 1}}, 4, 1e-9},
        {"nearly linear along a diagonal", 3, {-4, 0, 4.2, -4, 0, 4.2, 0, 2e-6, 0}, false, {{s, -s, 0}, {0, 0, 1}},
         4, 1e-9},
        // In a field along x only the rotation about x keeps the energy.
        {"in a field", 4, bent, true, {{1, 0, 0}}, 8, 1e-12},
        {"linear along the field", 3, {-5, 0, 5.5, 0, 0, 0, 0, 0, 0}, true, {}, 6, 1e-12},
        {"linear across the field", 3, {0, 0, 0, -5, 0, 5.5, 0, 0, 0}, true, {{1, 0, 0}}, 5, 1e-12},
        {"nearly linear along the field", 3, {-5, 0, 5.5, 0, 3e-5, 0, 0, 0, 0}, true, {}, 6, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSwitches switches;
        if (c.field) {
            switches.externalFieldSwitch = true;
            switches.fieldCode = 1;
            switches.fieldStrength = 1e9;
        }
        const ModelSettings model = makeModelSettings(xenonProfile(), c.atoms, switches);
        // A Hessian that is 1 on every vibration and stiff along the rigid motions: only the
        // ones of the unit matrix may survive the projection.
        RealMatrix H = identity(3 * c.atoms);
        for (const auto& u : rigidMotions(c.v, c.atoms, c.rotations)) addOuter(H, u, 7.0);
        std::vector<double> values(std::size_t(3 * c.atoms), -1.0);
        ASSERT_EQ(vibrationalEigenvalues(model, c.v, H, values), c.vibrational);
        for (int k = 0; k < c.vibrational; ++k) EXPECT_NEAR(values[std::size_t(k)], 1.0, c.tolerance) << k;
    }
}

// Filed linear trimers lie 1e-7 to 1e-5 bohr off their axis; each keeps both of its bends
// (doubly degenerate), and only the five rigid modes enter HESS as zeros.
TEST(FastAnalysis, NearlyLinearTrimersKeepBothBends) {
    struct Case {
        const char* name;
        const ElementProfile& (*profile)();
        bool spinOrbit;
        std::vector<double> v;   // packed x, y, z as in data/global-minima
        double bend;             // hartree/bohr^2
    };
    const Case cases[] = {
        {"Ar3+", argonProfile, false,
         {-1.9852500427671119e-07, -4.847412171378683, 4.847412369903688, 8.574606322556254e-07,
          -4.287303432519841e-07, -4.287302895047756e-07, 2.4933413492955763e-11, -1.2466722099091498e-11,
          -1.2466697812962835e-11},
         0.0052496},
        {"Xe3+ with spin-orbit coupling", xenonProfile, true,
         {-1.6067189649029672e-06, -6.186178034671838, 6.186179641390803, 3.135923963126963e-07,
          -1.5679625997577773e-07, -1.5679613607488818e-07, 1.4004478295137021e-08, -7.0022410092462906e-09,
          -7.002236790398797e-09},
         0.0024559},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSwitches switches;
        switches.spinOrbitSwitch = c.spinOrbit;
        const ModelSettings model = makeModelSettings(c.profile(), 3, switches);
        Workspace ws = makeWorkspace(model);
        unpackCoordinates(ws.cluster, c.v);
        MINIMUM_TYPE record;
        std::atomic<int> crossings{0};
        ASSERT_TRUE(analyzeEndPointFast(model, ws, 1e-4, record, {}, crossings));
        for (int k = 2; k < 4; ++k) EXPECT_NEAR(record.HESS[std::size_t(k)], c.bend, 1e-7) << k;
        for (int k = 4; k < 9; ++k) EXPECT_EQ(record.HESS[std::size_t(k)], 0.0) << k;
    }
}

// Runs the tasks in reverse order, each on a fresh workspace: a result that depends on the
// order or on what a workspace held before would differ in its bits.
ParallelFor reversedOnFreshWorkspaces(const ModelSettings& model) {
    return [&model](int count, const IndexTask& task) {
        for (int index = count; index-- > 0;) {
            Workspace ws = makeWorkspace(model);
            task(index, ws);
        }
    };
}

// Xe5+ solves every gradient by LAPACK; Xe24+ warm-starts every Hessian column from the
// vectors at the end point.
std::vector<double> startGeometry(int atoms) {
    if (atoms == 5) return {0.3, 5.1, -4.8, 0.2, 2.9, -0.4, 0.1, 2.6, -3.0, 3.7, 0.2, 0.5, 0.1, -4.4, 3.8};
    std::vector<double> v(std::size_t(3 * atoms));
    for (int i = 0; i < atoms; ++i)
        for (int c = 0; c < 3; ++c) {
            const int cell = c == 0 ? i % 3 : c == 1 ? (i / 3) % 3 : i / 9;
            v[std::size_t(c * atoms + i)] = 6.8 * cell + 0.4 * std::sin(1.7 * (c * atoms + i) + 0.3);
        }
    return v;
}

TEST(FastAnalysis, MinimumIsFoundWhateverTheRotationAndWhereverTheColumnsRun) {
    for (const int atoms : {5, 24}) {
        SCOPED_TRACE(atoms);
        ModelSwitches so;
        so.spinOrbitSwitch = true;
        const ModelSettings model = makeModelSettings(xenonProfile(), atoms, so);
        EXPECT_EQ(warmSolvable(model), atoms == 24);
        Workspace ws = makeWorkspace(model);
        std::vector<double> v = startGeometry(atoms);
        double e = 0.0;
        const EnergyGradientFunction fg = [&](std::span<const double> x, std::span<double> g) {
            return fastEnergyGradient(model, ws, x, g).energy;
        };
        ASSERT_TRUE(minimizeLbfgs(LbfgsSettings{.forceTolerance = 1e-8}, v, e, fg, nullptr).converged);

        std::atomic<int> crossings{0};
        MINIMUM_TYPE serial, spread, turned;
        unpackCoordinates(ws.cluster, v);
        ASSERT_TRUE(analyzeEndPointFast(model, ws, 1e-4, serial, {}, crossings));
        unpackCoordinates(ws.cluster, v);
        ASSERT_TRUE(analyzeEndPointFast(model, ws, 1e-4, spread, reversedOnFreshWorkspaces(model), crossings));
        EXPECT_EQ(std::memcmp(&serial, &spread, sizeof serial), 0);
        EXPECT_EQ(serial.E0, e);
        EXPECT_EQ(crossings.load(), 0);

        // Described by the worker, tested later on another workspace: the same bits.
        MINIMUM_TYPE deferred;
        unpackCoordinates(ws.cluster, v);
        ASSERT_TRUE(describeEndPointFast(model, ws, deferred));
        Workspace filingWs = makeWorkspace(model);
        ASSERT_TRUE(stationaryTestFast(model, filingWs, 1e-4, v, deferred, reversedOnFreshWorkspaces(model), crossings));
        sortAtomsByCharge(deferred, atoms);
        EXPECT_EQ(std::memcmp(&serial, &deferred, sizeof serial), 0);
        // Forward differences: half the gradients, eigenvalues within a small fraction of the softest.
        MINIMUM_TYPE forward = deferred;
        ASSERT_TRUE(stationaryTestFast(model, filingWs, 1e-4, v, forward, {}, crossings, StationaryHessian::forward));
        for (int k = 0; k < 3 * atoms; ++k)
            EXPECT_NEAR(forward.HESS[std::size_t(k)], serial.HESS[std::size_t(k)], 2e-6) << k;

        // The same minimum turned by 0.7 rad about z and 1.1 rad about x.
        const int n = atoms;
        std::vector<double> w(v.size());
        const double cz = std::cos(0.7), sz = std::sin(0.7), cx = std::cos(1.1), sx = std::sin(1.1);
        for (int i = 0; i < n; ++i) {
            const double x = v[std::size_t(i)], y = v[std::size_t(n + i)], z = v[std::size_t(2 * n + i)];
            const double x1 = cz * x - sz * y, y1 = sz * x + cz * y;
            w[std::size_t(i)] = x1;
            w[std::size_t(n + i)] = cx * y1 - sx * z;
            w[std::size_t(2 * n + i)] = sx * y1 + cx * z;
        }
        unpackCoordinates(ws.cluster, w);
        ASSERT_TRUE(analyzeEndPointFast(model, ws, 1e-4, turned, {}, crossings));
        EXPECT_NEAR(turned.E0, serial.E0, 1e-12);
        const int dim = 3 * n;
        for (int k = 0; k < dim; ++k) {
            const double tolerance = 1e-8 + 1e-6 * std::fabs(serial.HESS[std::size_t(k)]);
            EXPECT_NEAR(turned.HESS[std::size_t(k)], serial.HESS[std::size_t(k)], tolerance) << k;
        }
        // Six rigid modes enter as zeros, the smallest magnitudes, last.
        for (int k = dim - 6; k < dim; ++k) EXPECT_EQ(serial.HESS[std::size_t(k)], 0.0);
        EXPECT_GT(std::fabs(serial.HESS[std::size_t(dim - 7)]), minimumCurvature);
    }
}

}  // namespace
}  // namespace clusmin
