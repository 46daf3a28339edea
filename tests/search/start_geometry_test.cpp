#include "search/start_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "config/model_settings.h"
#include "elements/diatomic_curve.h"
#include "elements/element_profile.h"
#include "io/run_stop.h"

namespace clusmin {
namespace {

ClusterState cluster(int atomCount) { return makeClusterState(atomCount); }

RandomGenerator seeded(std::uint32_t seed) {
    RandomGenerator rng;
    seedFromInteger(rng, seed);
    return rng;
}

double distance(const ClusterState& c, std::size_t i, std::size_t j) {
    const double dx = c.x[i] - c.x[j];
    const double dy = c.y[i] - c.y[j];
    const double dz = c.z[i] - c.z[j];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void advance(RandomGenerator& rng, long words) {
    for (long k = 0; k < words; ++k) nextRandomWord(rng);
}

TEST(StartGeometry, SingleAtomIsThreeDrawsInTheBox) {
    RandomGenerator rng = seeded(7u);
    RandomGenerator replay = rng;
    ClusterState c = cluster(1);
    randomStartGeometry(c, rng, 12.0);
    EXPECT_EQ(c.x[0], (nextUniform(replay) - 0.5) * 12.0);
    EXPECT_EQ(c.y[0], (nextUniform(replay) - 0.5) * 12.0);
    EXPECT_EQ(c.z[0], (nextUniform(replay) - 0.5) * 12.0);
    EXPECT_EQ(rng.state, replay.state);
    EXPECT_EQ(rng.position, replay.position);
}

// The second atom is the first triple of the stream, after the first atom's, that lies
// between 3 and 8 bohr from it; every earlier triple is thrown away whole.
TEST(StartGeometry, SecondAtomIsFirstAdmissibleTriple) {
    for (std::uint32_t seed : {1u, 2u, 3u, 99u}) {
        SCOPED_TRACE(seed);
        RandomGenerator rng = seeded(seed);
        RandomGenerator replay = rng;
        ClusterState c = cluster(2);
        randomStartGeometry(c, rng, 30.0);

        ClusterState expected = cluster(2);
        expected.x[0] = (nextUniform(replay) - 0.5) * 30.0;
        expected.y[0] = (nextUniform(replay) - 0.5) * 30.0;
        expected.z[0] = (nextUniform(replay) - 0.5) * 30.0;
        int rejected = -1;
        double r = 0.0;
        do {
            ++rejected;
            expected.x[1] = (nextUniform(replay) - 0.5) * 30.0;
            expected.y[1] = (nextUniform(replay) - 0.5) * 30.0;
            expected.z[1] = (nextUniform(replay) - 0.5) * 30.0;
            r = distance(expected, 1, 0);
        } while (r < 3.0 || r > 8.0);
        EXPECT_GT(rejected, 0);   // a 30 bohr box rejects most triples
        EXPECT_EQ(c.x, expected.x);
        EXPECT_EQ(c.y, expected.y);
        EXPECT_EQ(c.z, expected.z);
        EXPECT_EQ(rng.state, replay.state);
        EXPECT_EQ(rng.position, replay.position);
    }
}

struct DrawCase {
    int atomCount;
    double boxLength;
};

// Whatever the box, drawn clusters keep every pair at least 3 bohr apart and, past the
// first atom, have an earlier atom within 8 bohr; all atoms lie in the box.
TEST(StartGeometry, DrawnClustersObeyTheDistanceRules) {
    constexpr DrawCase cases[] = {{6, 6.0}, {13, 9.0}, {13, 12.0}, {20, 14.0}, {6, 40.0}};
    RandomGenerator rng = seeded(13u);
    for (const auto& dc : cases) {
        for (int draw = 0; draw < 5; ++draw) {
            SCOPED_TRACE(::testing::Message() << "N = " << dc.atomCount << ", box " << dc.boxLength << ", draw " << draw);
            ClusterState c = cluster(dc.atomCount);
            randomStartGeometry(c, rng, dc.boxLength);
            for (std::size_t i = 0; i < std::size_t(dc.atomCount); ++i) {
                for (const double v : {c.x[i], c.y[i], c.z[i]}) {
                    EXPECT_GE(v, -0.5 * dc.boxLength);
                    EXPECT_LT(v, 0.5 * dc.boxLength);
                }
                double nearest = INFINITY;
                for (std::size_t j = 0; j < i; ++j) {
                    EXPECT_GE(distance(c, i, j), 3.0);
                    nearest = std::fmin(nearest, distance(c, i, j));
                }
                if (i > 0) {
                    EXPECT_LE(nearest, 8.0);
                }
            }
        }
    }
}

TEST(StartGeometry, FixedSeedGivesTheSameSequenceOfGeometries) {
    RandomGenerator a = seeded(20240101u);
    RandomGenerator b = seeded(20240101u);
    for (int probe = 0; probe < 3; ++probe) {
        ClusterState ca = cluster(13);
        ClusterState cb = cluster(13);
        randomStartGeometry(ca, a, 10.0);
        randomStartGeometry(cb, b, 10.0);
        EXPECT_EQ(ca.x, cb.x);
        EXPECT_EQ(ca.y, cb.y);
        EXPECT_EQ(ca.z, cb.z);
    }
    EXPECT_EQ(a.state, b.state);
    EXPECT_EQ(a.position, b.position);
}

TEST(StartGeometry, MackaySitesFillShellsOfTenKSquaredPlusTwo) {
    const double d = 8.0;
    const std::vector<std::array<double, 3>> sites = mackaySites(3, d);
    ASSERT_EQ(sites.size(), 147u);
    EXPECT_EQ(mackaySites(1, d).size(), 13u);
    EXPECT_EQ(mackaySites(2, d).size(), 55u);
    const auto r = [](const std::array<double, 3>& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); };
    // Shell 1 is an icosahedron of edge d; the shells are Mackay's, 5 % closer radially than
    // along an edge, and no two sites come closer than that.
    for (std::size_t k = 1; k <= 12; ++k) EXPECT_NEAR(r(sites[k]), 0.9510565163 * d, 1e-9);
    for (std::size_t i = 0; i < sites.size(); ++i) {
        double nearest = 1e9;
        for (std::size_t j = 0; j < sites.size(); ++j) {
            if (i == j) continue;
            double s2 = 0.0;
            for (int q = 0; q < 3; ++q) s2 += (sites[i][q] - sites[j][q]) * (sites[i][q] - sites[j][q]);
            nearest = std::fmin(nearest, std::sqrt(s2));
        }
        EXPECT_GT(nearest, 0.95 * d) << i;
        EXPECT_LT(nearest, d + 1e-9) << i;
    }
}

TEST(StartGeometry, TheLatticeSpacingIsTheNeutralDimersBondLength) {
    // Near the bond lengths of the neutral dimers (bohr): Xe2 4.36, Kr2 4.01, Ar2 3.76 angstrom;
    // the model's argon curve has its minimum 0.16 bohr short of that.
    const std::pair<const ElementProfile*, double> gases[] = {
        {&xenonProfile(), 8.24}, {&kryptonProfile(), 7.58}, {&argonProfile(), 7.11}};
    for (const auto& [profile, expected] : gases) {
        const ModelSettings model = makeModelSettings(*profile, 13, ModelSwitches{});
        const double r = neutralBondLength(model);
        EXPECT_NEAR(r, expected, 0.2) << profile->symbol;
        const double at = curveValueAndSlope(model.curves.neutral, r).value;
        EXPECT_LT(at, curveValueAndSlope(model.curves.neutral, r - 0.01).value) << profile->symbol;
        EXPECT_LT(at, curveValueAndSlope(model.curves.neutral, r + 0.01).value) << profile->symbol;
    }
}

TEST(StartGeometry, ALatticeStartKeepsTheInnerShellsAndDrawsTheOuterSites) {
    const double d = 8.2;
    const std::vector<std::array<double, 3>> sites = mackaySites(2, d);
    RandomGenerator rng = seeded(11u);
    ClusterState first = cluster(50), second = cluster(50);
    latticeStartGeometry(first, rng, d);
    latticeStartGeometry(second, rng, d);
    const auto siteOf = [&](const ClusterState& c, std::size_t a) {
        for (std::size_t k = 0; k < sites.size(); ++k)
            if (std::fabs(c.x[a] - sites[k][0]) <= 0.25 && std::fabs(c.y[a] - sites[k][1]) <= 0.25 &&
                std::fabs(c.z[a] - sites[k][2]) <= 0.25)
                return int(k);
        return -1;
    };
    std::vector<int> taken(sites.size(), 0);
    for (std::size_t a = 0; a < 50; ++a) {
        const int k = siteOf(first, a);
        ASSERT_GE(k, 0) << a;
        ++taken[std::size_t(k)];
        if (a < 13) {
            EXPECT_EQ(k, int(a));   // centre and first shell whole, in site order
        }
    }
    for (int t : taken) EXPECT_LE(t, 1);
    // Five of the 42 outer sites stay empty, and another draw leaves other ones.
    EXPECT_NE(first.x, second.x);
    // A smaller cluster fills the centre and draws among the first shell's sites.
    ClusterState small = cluster(5);
    latticeStartGeometry(small, rng, d);
    EXPECT_EQ(siteOf(small, 0), 0);
    for (std::size_t a = 1; a < 5; ++a) {
        const int k = siteOf(small, a);
        EXPECT_GE(k, 1);
        EXPECT_LE(k, 12);
    }
}

TEST(StartGeometry, ZeroAmplitudeReproducesReferenceAndDraws3N) {
    const std::vector<double> rx = {0.0, 4.5, -3.25, 1e-9};
    const std::vector<double> ry = {1.0, -2.0, 0.5, 7.75};
    const std::vector<double> rz = {-6.0, 0.125, 3.0, -1e3};
    RandomGenerator rng = seeded(5u);
    RandomGenerator expected = rng;
    advance(expected, 12);
    ClusterState c = cluster(4);
    perturbedStartGeometry(c, rng, rx.data(), ry.data(), rz.data(), 0.0);
    EXPECT_EQ(c.x, rx);
    EXPECT_EQ(c.y, ry);
    EXPECT_EQ(c.z, rz);
    EXPECT_EQ(rng.state, expected.state);
    EXPECT_EQ(rng.position, expected.position);
}

// Draws go atom by atom, x then y then z; with a unit amplitude around the origin each
// coordinate is u - 0.5 exactly.
TEST(StartGeometry, PerturbationDrawsAtomByAtom) {
    const std::vector<double> zero(3, 0.0);
    RandomGenerator rng = seeded(11u);
    RandomGenerator replay = rng;
    ClusterState c = cluster(3);
    perturbedStartGeometry(c, rng, zero.data(), zero.data(), zero.data(), 1.0);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.x[i], nextUniform(replay) - 0.5);
        EXPECT_EQ(c.y[i], nextUniform(replay) - 0.5);
        EXPECT_EQ(c.z[i], nextUniform(replay) - 0.5);
    }
}

// No two atoms fit into a 1 bohr box 3 bohr apart: atom 2 is rejected on every draw, and
// the run stops after the bound with a message naming the atom, N and the box.
TEST(StartGeometry, HopelessBoxStopsTheRunAfterTheAttemptBound) {
    RandomGenerator rng = seeded(3u);
    RandomGenerator expected = rng;
    advance(expected, 3 + 3 * maxPlacementAttempts);
    ClusterState c = cluster(2);
    try {
        randomStartGeometry(c, rng, 1.0);
        FAIL() << "expected the run to stop";
    } catch (const RunStopped& stop) {
        const std::string message = stop.what();
        EXPECT_NE(message.find("global.ini"), std::string::npos) << message;
        EXPECT_NE(message.find("atom 2 of 2"), std::string::npos) << message;
        EXPECT_NE(message.find("box of 1 bohr"), std::string::npos) << message;
        EXPECT_NE(message.find("1000000"), std::string::npos) << message;
    }
    EXPECT_EQ(rng.state, expected.state);
    EXPECT_EQ(rng.position, expected.position);
}

// Spheres of radius 1.5 bohr around 40 atoms cannot fit into the 8 bohr cube that
// encloses a 5 bohr box, so some atom must fail.
TEST(StartGeometry, OvercrowdedBoxStopsTheRun) {
    RandomGenerator rng = seeded(17u);
    ClusterState c = cluster(40);
    EXPECT_THROW(randomStartGeometry(c, rng, 5.0), RunStopped);
}

}  // namespace
}  // namespace clusmin
