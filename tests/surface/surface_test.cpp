/*
 * Checks the cluster energy surface: state energies, charge analysis and finite-difference
 * Hessians are compared with pair curves, with one another, or bit for bit. A test builds settings
 * from a few switches, makes a workspace from them and reads the results out of it. The geometry
 * lives there too: stateEnergy stores the coordinates it is given, while stateAnalysis,
 * currentStateEnergy and the Hessian calls take none and use those already present, so the order
 * of calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/model_settings.h"
#include "elements/diatomic_curve.h"
#include "elements/element_profile.h"
#include "model/cluster_state.h"
#include "surface/workspace.h"
#include "surface/hessian.h"
#include "surface/state_energy.h"

namespace clusmin {
namespace {

// Designated initializers must name these fields in declaration order, so reordering can break
// calls such as {.spinOrbit = true, .stateIndex = 24}. stateIndex counts from 1, the lowest state.
struct SurfaceSwitches {
    bool spinOrbit = false;
    bool inducedDipole = false;
    bool threeBody = false;
    bool field = false;
    bool frozen = false;
    int stateIndex = 1;
};

// The three-body order, field code and field strength are filled in even when their switches are
// off, so a test turns an effect on with one flag.
ModelSettings makeSettings(int atomCount, const SurfaceSwitches& sw, const ElementProfile& profile = xenonProfile()) {
    ModelSwitches m;
    m.spinOrbitSwitch = sw.spinOrbit;
    m.inducedDipoleSwitch = sw.inducedDipole;
    m.dampingSwitch = true;
    m.threeBodySwitch = sw.threeBody;
    m.threeBodyOrder = 1;
    m.externalFieldSwitch = sw.field;
    m.fieldCode = 1;
    m.fieldStrength = 5.0e9;
    return makeModelSettings(profile, atomCount, m, sw.stateIndex, sw.frozen);
}

// A compact random geometry: atoms near a cubic lattice of 8 bohr spacing, packed.
std::vector<double> compactGeometry(int atomCount, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.4, 0.4);
    std::vector<double> v(std::size_t(3 * atomCount));
    // Edge of the cube that holds the atoms: 5 atoms give a cube root of 1.71, so side is 2. Atom
    // 3 then has a = 1, b = 1, c = 0 and sits near (6.5, 6.5, 0). With at most 0.4 of jitter per
    // coordinate, lattice neighbours stay at least 5.7 apart.
    const int side = int(std::ceil(std::cbrt(double(atomCount))));
    for (int i = 0; i < atomCount; ++i) {
        const int a = i % side, b = (i / side) % side, c = i / (side * side);
        v[std::size_t(i)] = 6.5 * a + jitter(rng);
        v[std::size_t(atomCount + i)] = 6.5 * b + jitter(rng);
        v[std::size_t(2 * atomCount + i)] = 6.5 * c + jitter(rng);
    }
    return v;
}

// Stricter than ==, since it tells 0.0 from -0.0, yet it accepts two NaNs with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(StateEnergy, SelectsTheEigenvalueAndMovesTheCoordinates) {
    const ModelSettings s = makeSettings(4, {.spinOrbit = true});
    Workspace ws = makeWorkspace(s);
    const std::vector<double> v = compactGeometry(4, 1);
    const double lowest = stateEnergy(s, ws, v);
    std::vector<double> back(v.size());
    packCoordinates(ws.cluster, back);
    EXPECT_EQ(back, v);
    EXPECT_EQ(lowest, ws.eigenvalues.front());
    EXPECT_TRUE(std::is_sorted(ws.eigenvalues.begin(), ws.eigenvalues.end()));
    // Kramers pairs: the two lowest states are degenerate.
    EXPECT_NEAR(ws.eigenvalues[0], ws.eigenvalues[1], 1e-12);

    // Four atoms with spin-orbit coupling give 24 states, six per atom, so index 24 must select
    // the last eigenvalue.
    const ModelSettings top = makeSettings(4, {.spinOrbit = true, .stateIndex = 24});
    Workspace wsTop = makeWorkspace(top);
    EXPECT_EQ(stateEnergy(top, wsTop, v), ws.eigenvalues.back());
    EXPECT_EQ(currentStateEnergy(top, wsTop), ws.eigenvalues.back());
}

TEST(StateAnalysis, AgreesWithTheEnergyAndItsChargesSumToOne) {
    const SurfaceSwitches cases[] = {{}, {.spinOrbit = true}, {.spinOrbit = true, .inducedDipole = true, .threeBody = true,
                                                                  .field = true, .stateIndex = 3}};
    for (const SurfaceSwitches& sw : cases) {
        const ModelSettings s = makeSettings(5, sw);
        Workspace ws = makeWorkspace(s);
        const std::vector<double> v = compactGeometry(5, 7);
        const double energy = stateEnergy(s, ws, v);
        stateAnalysis(s, ws);
        const int k = sw.stateIndex;
        EXPECT_NEAR(ws.eigenvalues[std::size_t(k - 1)], energy, 1e-10);
        double total = 0.0;
        for (double q : ws.atomCharges) {
            EXPECT_GE(q, 0.0);
            total += q;
        }
        EXPECT_NEAR(total, 1.0, 1e-12);
        // Both matrix indices count from 1, so this is the address of the first component of
        // eigenvector k.
        EXPECT_NEAR(expectationEnergy(s, ws, &ws.eigenvectors(1, k)), energy, 1e-10);
    }
}

TEST(StateAnalysis, ChargeOfASymmetricDimerIsShared) {
    const ModelSettings s = makeSettings(2, {});
    Workspace ws = makeWorkspace(s);
    // The layout is x of both atoms, then y, then z: they sit at z = 0 and z = 5.8, and swapping
    // them maps the dimer onto itself.
    const std::vector<double> v{0.0, 0.0, 0.0, 0.0, 0.0, 5.8};
    stateEnergy(s, ws, v);
    stateAnalysis(s, ws);
    EXPECT_NEAR(ws.atomCharges[0], 0.5, 1e-12);
    EXPECT_NEAR(ws.atomCharges[1], 0.5, 1e-12);
    // The lowest state of Xe2+ is 2Sigma_u+.
    EXPECT_NEAR(ws.eigenvalues[0], curveValue(s.curves.sigmaU, 5.8), 1e-15);
}

TEST(Energy, TwoThreadsGiveTheBitsOfOne) {
    const ModelSettings s = makeSettings(6, {.spinOrbit = true, .inducedDipole = true});
    std::vector<std::vector<double>> points;
    for (unsigned k = 0; k < 12; ++k) points.push_back(compactGeometry(6, 100 + k));
    std::vector<double> reference;
    {
        Workspace ws = makeWorkspace(s);
        for (const auto& p : points) reference.push_back(stateEnergy(s, ws, p));
    }
    std::vector<double> a(points.size()), b(points.size());
    std::thread first([&] {
        Workspace ws = makeWorkspace(s);
        for (std::size_t k = 0; k < points.size(); ++k) a[k] = stateEnergy(s, ws, points[k]);
    });
    std::thread second([&] {
        Workspace ws = makeWorkspace(s);
        // Visits 11 down to 0; testing before the decrement keeps the unsigned index from wrapping
        // inside the body. In reversed order, a result that depended on the point evaluated before
        // it would differ from the reference.
        for (std::size_t k = points.size(); k-- > 0;) b[k] = stateEnergy(s, ws, points[k]);
    });
    // Both joins must come before a and b are read, and destroying a thread that is still joinable
    // would terminate the program.
    first.join();
    second.join();
    for (std::size_t k = 0; k < points.size(); ++k) {
        EXPECT_TRUE(sameBits(a[k], reference[k])) << k;
        EXPECT_TRUE(sameBits(b[k], reference[k])) << k;
    }
}

TEST(Hessian, DimerCurvatureAlongTheBond) {
    const ModelSettings s = makeSettings(2, {});
    Workspace ws = makeWorkspace(s);
    const double R = 6.2;
    unpackCoordinates(ws.cluster, std::vector<double>{0.0, R, 0.0, 0.0, 0.0, 0.0});
    MINIMUM_TYPE record;
    hessianEigenvalues(s, ws, std::span<double>(record.HESS.data(), 6));
    // Sorting by magnitude lines the values up with the expected list whatever their signs:
    // stretch, rotations, then the translations near zero.
    std::sort(record.HESS.begin(), record.HESS.begin() + 6,
              [](double a, double b) { return std::abs(a) > std::abs(b); });
    // Two unit masses on a bond: the only non-zero eigenvalue is 2 V''(R).
    const double h = 1e-4;
    // Central differences of the pair curve. Along the bond the Hessian block is [[V'', -V''],
    // [-V'', V'']], with eigenvalues 0 and 2 V''; across it V' / R takes the place of V'', once
    // for y and once for z.
    const double second = (curveValue(s.curves.sigmaU, R + h) - 2.0 * curveValue(s.curves.sigmaU, R) +
                           curveValue(s.curves.sigmaU, R - h)) /
                          (h * h);
    const double first = (curveValue(s.curves.sigmaU, R + h) - curveValue(s.curves.sigmaU, R - h)) / (2.0 * h);
    // Stretch: 2 V''(R); the two rotations of a bond under tension: 2 V'(R) / R each; then translations.
    const double expected[] = {2.0 * second, 2.0 * first / R, 2.0 * first / R, 0.0, 0.0, 0.0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(record.HESS[std::size_t(k)], expected[k], 2e-5) << k;
    // The coordinates are left exactly as they were.
    EXPECT_EQ(ws.cluster.x[1], R);
    EXPECT_EQ(ws.cluster.x[0], 0.0);
}

TEST(Hessian, IsSymmetricLeavesTheGeometryAndSplitsIntoIdenticalPieces) {
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "frozen eigenvector" : "exact");
        const ModelSettings s = makeSettings(3, {.spinOrbit = true, .frozen = frozen});
        Workspace ws = makeWorkspace(s);
        const std::vector<double> v = compactGeometry(3, 5);
        unpackCoordinates(ws.cluster, v);
        finiteDifferenceHessian(s, ws);
        const RealMatrix literal = ws.hessian;
        const int n = 9;
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) EXPECT_TRUE(sameBits(literal(i, j), literal(j, i)));
        }
        std::vector<double> after(v.size());
        packCoordinates(ws.cluster, after);
        EXPECT_EQ(after, v);

        // The same elements from pieces evaluated in reverse order on another workspace.
        Workspace other = makeWorkspace(s);
        Workspace fresh = makeWorkspace(s);
        unpackCoordinates(fresh.cluster, v);
        // Runs the tasks serially from the last index to the first, all on other. The test never
        // gives other a geometry, so the Hessian code has to supply the one held in fresh.
        // Matching bits then show that the elements depend on neither the task order nor the
        // workspace used.
        const ParallelFor reversed = [&](int count, const IndexTask& task) {
            for (int index = count; index-- > 0;) task(index, other);
        };
        finiteDifferenceHessian(s, fresh, reversed);
        for (int i = 1; i <= n; ++i) {
            for (int j = 1; j <= n; ++j) EXPECT_TRUE(sameBits(fresh.hessian(i, j), literal(i, j))) << i << "," << j;
        }
        packCoordinates(fresh.cluster, after);
        EXPECT_EQ(after, v);
    }
}

}  // namespace
}  // namespace clusmin
