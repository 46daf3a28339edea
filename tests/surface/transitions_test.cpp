#include "surface/transitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "elements/element_profile.h"
#include "model/hamiltonian.h"
#include "model/cluster_state.h"
#include "surface/workspace.h"

namespace clusmin {
namespace {

ModelSettings modelOf(const ElementProfile& gas, int atoms, bool spinOrbit, int state = 1) {
    ModelSwitches m;
    m.spinOrbitSwitch = spinOrbit;
    return makeModelSettings(gas, atoms, m, state);
}

Spectrum spectrumAt(const ModelSettings& model, const std::vector<double>& v) {
    Workspace ws = makeWorkspace(model);
    return computeSpectrum(model, ws, v);
}

TEST(Spectrum, DimerSigmaTransitionHasHalfTheBondLengthAsDipole) {
    for (const double R : {5.0, 6.0, 8.0}) {
        SCOPED_TRACE(R);
        // Xe2+ along z without spin-orbit coupling: only the two sigma levels are coupled by mu_z.
        const std::vector<double> v = {0, 0, 0, 0, -R / 2, R / 2};
        const Spectrum s = spectrumAt(modelOf(xenonProfile(), 2, false), v);
        ASSERT_EQ(s.transitions.size(), 5u);   // six pairs, the selected one skipped
        int bright = 0;
        for (const Transition& t : s.transitions) {
            if (t.dipoleSquared < 1e-20) {
                EXPECT_NEAR(t.strength, 0.0, 1e-20);
                continue;
            }
            ++bright;
            EXPECT_NEAR(t.dipoleSquared, R * R / 4, 1e-10);
            EXPECT_NEAR(t.strength, 2.0 / 3.0 * t.energy * R * R / 4, 1e-12);
            EXPECT_GT(t.energy, 0.0);
        }
        EXPECT_EQ(bright, 1);
        EXPECT_NEAR(s.dipoleVariance, R * R / 4, 1e-10);
    }
}

// A packed geometry turned about z and x, then shifted.
std::vector<double> moved(const std::vector<double>& v, int n) {
    std::vector<double> w(v.size());
    const double cz = std::cos(0.4), sz = std::sin(0.4), cx = std::cos(2.1), sx = std::sin(2.1);
    for (int i = 0; i < n; ++i) {
        const double x = v[std::size_t(i)], y = v[std::size_t(n + i)], z = v[std::size_t(2 * n + i)];
        const double x1 = cz * x - sz * y, y1 = sz * x + cz * y;
        w[std::size_t(i)] = x1 + 3.0;
        w[std::size_t(n + i)] = cx * y1 - sx * z - 7.5;
        w[std::size_t(2 * n + i)] = sx * y1 + cx * z + 0.25;
    }
    return w;
}

TEST(Spectrum, ClosureRigidMotionAndEitherMemberOfThePair) {
    struct Case {
        const char* name;
        const ElementProfile& gas;
        int atoms;
        bool spinOrbit;
        int state;
        std::vector<double> v;
    };
    const Case cases[] = {
        {"Ar3+ bent", argonProfile(), 3, false, 1, {0, 4.6, -4.4, 0, 0.8, 0.3, 0, 0, 0.2}},
        {"Xe4+ SO", xenonProfile(), 4, true, 1, {0, 6, 0.5, 1, 0, 0, 6, 2, 0, 0.3, 0, 5.5}},
        {"Kr4+ SO, excited", kryptonProfile(), 4, true, 3, {0, 5.5, 0.5, 1, 0, 0, 5.5, 2, 0, 0.3, 0, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSettings model = modelOf(c.gas, c.atoms, c.spinOrbit, c.state);
        const Spectrum s = spectrumAt(model, c.v);
        double sum = 0.0;
        for (const Transition& t : s.transitions) sum += t.dipoleSquared;
        EXPECT_NEAR(sum, s.dipoleVariance, 1e-10 * s.dipoleVariance);
        if (c.state > 1) {
            EXPECT_LT(s.transitions.front().energy, 0.0);   // emission to the lower pair
        }

        const Spectrum turned = spectrumAt(model, moved(c.v, c.atoms));
        ASSERT_EQ(turned.transitions.size(), s.transitions.size());
        EXPECT_NEAR(turned.dipoleVariance, s.dipoleVariance, 1e-9);
        for (std::size_t k = 0; k < s.transitions.size(); ++k) {
            EXPECT_NEAR(turned.transitions[k].energy, s.transitions[k].energy, 1e-11) << k;
            EXPECT_NEAR(turned.transitions[k].strength, s.transitions[k].strength, 1e-10) << k;
        }

        // The other member of the selected pair sees the same spectrum.
        const int partner = c.state % 2 == 1 ? c.state + 1 : c.state - 1;
        const Spectrum other = spectrumAt(modelOf(c.gas, c.atoms, c.spinOrbit, partner), c.v);
        ASSERT_EQ(other.transitions.size(), s.transitions.size());
        for (std::size_t k = 0; k < s.transitions.size(); ++k)
            EXPECT_NEAR(other.transitions[k].strength, s.transitions[k].strength, 1e-9) << k;
    }
}

TEST(Spectrum, FarAtomLeavesTheDimerSpectrum) {
    // Ar2+ at 4.8 bohr and a neutral atom 200 bohr away: the charge stays on the dimer.
    const Spectrum dimer = spectrumAt(modelOf(argonProfile(), 2, false), {0, 0, 0, 0, -2.4, 2.4});
    const Spectrum trimer = spectrumAt(modelOf(argonProfile(), 3, false), {0, 0, 200, 0, 0, 0, -2.4, 2.4, 0});
    const auto brightest = [](const Spectrum& s) {
        Transition best;
        for (const Transition& t : s.transitions)
            if (t.strength > best.strength) best = t;
        return best;
    };
    EXPECT_NEAR(brightest(trimer).energy, brightest(dimer).energy, 1e-7);
    EXPECT_NEAR(brightest(trimer).strength, brightest(dimer).strength, 1e-7);
}

TEST(Spectrum, LinearSymmetricArgonTrimerByHand) {
    // Atoms at -R, 0, R on z. The sigma orbitals form the block [[a, b, c], [b, d, b], [c, b, a]]:
    // u = (1, 0, -1)/sqrt2 at a - c, and two g levels mixing (1, 0, 1)/sqrt2 and (0, 1, 0).
    // mu_z = diag(-R, 0, R) couples u only to g, with <u|mu_z|g_i> = -alpha_i R for the
    // weight alpha_i of (1, 0, 1)/sqrt2 in g_i.
    const double R = 4.7;
    const ModelSettings model = modelOf(argonProfile(), 3, false);
    const std::vector<double> v = {0, 0, 0, 0, 0, 0, -R, 0, R};
    Workspace ws = makeWorkspace(model);
    unpackCoordinates(ws.cluster, v);
    buildHamiltonian(model, ws);
    const auto h = [&](int i, int j) { return ws.hamiltonian(basisIndex(i, 3, 1, 3), basisIndex(j, 3, 1, 3)).re; };
    const double a = h(1, 1), b = h(1, 2), c = h(1, 3), d = h(2, 2);
    const double Eu = a - c;
    // g block [[a + c, sqrt2 b], [sqrt2 b, d]].
    const double mean = 0.5 * (a + c + d), half = 0.5 * (a + c - d), off = std::sqrt(2.0) * b;
    const double root = std::sqrt(half * half + off * off);
    struct Level {
        double energy, alpha2;
    };
    std::vector<Level> g;
    for (const double sign : {-1.0, 1.0}) {
        const double E = mean + sign * root;
        // Eigenvector (off, E - (a + c)) of the g block, normalized: alpha^2 = off^2 / norm^2.
        const double y = E - (a + c);
        g.push_back({E, off * off / (off * off + y * y)});
    }
    const Spectrum s = spectrumAt(model, v);
    const double E0 = s.energy;
    std::vector<Level> expected;
    if (std::fabs(E0 - Eu) < 1e-12) {
        for (const Level& l : g) expected.push_back({l.energy - Eu, l.alpha2 * R * R});
    } else {
        const Level& ground = std::fabs(E0 - g[0].energy) < 1e-12 ? g[0] : g[1];
        ASSERT_NEAR(E0, ground.energy, 1e-12);
        expected.push_back({Eu - ground.energy, ground.alpha2 * R * R});
    }
    for (const Level& e : expected) {
        bool seen = false;
        for (const Transition& t : s.transitions) {
            if (std::fabs(t.energy - e.energy) > 1e-10 || t.dipoleSquared < 1e-12) continue;
            seen = true;
            EXPECT_NEAR(t.dipoleSquared, e.alpha2, 1e-9);
            EXPECT_NEAR(t.strength, 2.0 / 3.0 * e.energy * e.alpha2, 1e-10);
        }
        EXPECT_TRUE(seen) << "no transition at " << e.energy;
    }
    double bright = 0.0;
    for (const Transition& t : s.transitions) bright += t.dipoleSquared;
    EXPECT_NEAR(bright, s.dipoleVariance, 1e-10);
}

}  // namespace
}  // namespace clusmin
