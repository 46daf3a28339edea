#include "model/hamiltonian_gradient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "linalg/lapack_eigen.h"
#include "model/hamiltonian.h"
#include "model/model_test_support.h"

namespace clusmin {
namespace {

using testing::Point;

// Deterministic uniform numbers in [lo, hi): raw generator output, no library distribution.
struct Uniform {
    std::mt19937 gen;
    double operator()(double lo, double hi) { return lo + (hi - lo) * (double(gen()) + 0.5) / 4294967296.0; }
};

// A compact cluster grown atom by atom: each new atom sits between near and far from one
// earlier atom and no closer than near to any.
std::vector<Point> compactCluster(int N, double near, double far, Uniform& u) {
    std::vector<Point> atoms{{0.0, 0.0, 0.0}};
    while (int(atoms.size()) < N) {
        const Point& base = atoms[std::size_t(u(0.0, double(atoms.size())))];
        const double cosT = u(-1.0, 1.0), phi = u(0.0, 6.283185307179586), r = u(near, far);
        const double sinT = std::sqrt(1.0 - cosT * cosT);
        const Point p{base[0] + r * sinT * std::cos(phi), base[1] + r * sinT * std::sin(phi), base[2] + r * cosT};
        bool clear = true;
        for (const Point& a : atoms) {
            const double dx = p[0] - a[0], dy = p[1] - a[1], dz = p[2] - a[2];
            clear = clear && std::sqrt(dx * dx + dy * dy + dz * dz) >= near;
        }
        if (clear) atoms.push_back(p);
    }
    return atoms;
}

struct Gas {
    const ElementProfile& profile;
    double near, far;   // bohr: neighbour distances around the dimer-ion and neutral minima
};
const Gas gases[] = {{xenonProfile(), 6.0, 8.0}, {kryptonProfile(), 5.5, 7.5}, {argonProfile(), 5.0, 7.0}};

// The terms on top of the pair blocks; every set keeps the spin-orbit switch as given.
struct Terms {
    const char* name;
    bool inducedDipole, damping, threeBody, field;
};
constexpr Terms termSets[] = {{"pairs", false, false, false, false},  {"ID-ID", true, false, false, false},
                              {"damped ID-ID", true, true, false, false}, {"three-body", false, false, true, false},
                              {"field", false, false, false, true},    {"everything", true, true, true, true}};

ModelSwitches switches(const Terms& t, bool spinOrbit, int threeBodyOrder) {
    ModelSwitches m;
    m.spinOrbitSwitch = spinOrbit;
    m.inducedDipoleSwitch = t.inducedDipole;
    m.dampingSwitch = t.damping;
    m.threeBodySwitch = t.threeBody;
    m.threeBodyOrder = threeBodyOrder;
    m.externalFieldSwitch = t.field;
    m.fieldCode = 1;
    m.fieldStrength = 5.0e9;   // V/m: a pull comparable to the pair forces
    return m;
}

// A model at a geometry, with room for all eigenpairs and the gradient.
struct Surface {
    ModelSettings settings;
    ModelWorkspace ws;
    GradientScratch scratch;
    LapackScratch lapack;

    Surface(const ElementProfile& p, const std::vector<Point>& atoms, const ModelSwitches& m)
        : settings(makeModelSettings(p, int(atoms.size()), m)), ws(makeModelWorkspace(settings)),
          scratch(makeGradientScratch(settings)), lapack(makeLapackScratch(basisSize(settings), true)) {
        ws.cluster = testing::makeCluster(atoms);
    }
    int n() const { return basisSize(settings); }

    // LAPACK's eigenvectors are accurate to rounding, which the invariance checks need (the
    // Jacobi solver stops at off-diagonal elements of 1e-12).
    void diagonalize() {
        buildHamiltonian(settings, ws);
        ASSERT_TRUE(lapackHermitianEigenvalues(n(), ws.hamiltonian, ws.eigenvalues, lapack, &ws.eigenvectors));
    }
    // Eigenvalue `state` with coordinate k (0-based, packed order) moved by d.
    double displacedLevel(int state, int k, double d) {
        const double saved = coordinateComponent(ws.cluster, k + 1);
        setCoordinateComponent(ws.cluster, k + 1, saved + d);
        diagonalize();
        setCoordinateComponent(ws.cluster, k + 1, saved);
        return ws.eigenvalues[std::size_t(state - 1)];
    }
    // Re psi^H H psi at the current coordinates, H built afresh.
    double expectation(const std::vector<Complex>& psi) {
        buildHamiltonian(settings, ws);
        double sum = 0.0;
        for (int c = 1; c <= n(); ++c) {
            for (int r = 1; r <= n(); ++r) {
                const Complex h = ws.hamiltonian(r, c), a = psi[std::size_t(r - 1)], b = psi[std::size_t(c - 1)];
                const double hbRe = h.re * b.re - h.im * b.im, hbIm = h.re * b.im + h.im * b.re;
                sum += a.re * hbRe + a.im * hbIm;
            }
        }
        return sum;
    }
    double displacedExpectation(const std::vector<Complex>& psi, int k, double d) {
        const double saved = coordinateComponent(ws.cluster, k + 1);
        setCoordinateComponent(ws.cluster, k + 1, saved + d);
        const double e = expectation(psi);
        setCoordinateComponent(ws.cluster, k + 1, saved);
        return e;
    }
    std::vector<double> gradient(const Complex* psi) {
        updateDistances(ws.cluster);
        std::vector<double> g(std::size_t(coordinateCount(settings)));
        hamiltonianGradient(settings, ws.cluster, psi, g, scratch);
        return g;
    }
};

// Fourth-order central difference of f(k, d) in d.
template <class F>
std::vector<double> differences(int count, double h, F f) {
    std::vector<double> g(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k)
        g[std::size_t(k)] = (8.0 * (f(k, h) - f(k, -h)) - (f(k, 2.0 * h) - f(k, -2.0 * h))) / (12.0 * h);
    return g;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (const double x : v) m = std::max(m, std::fabs(x));
    return m;
}

void expectClose(const std::vector<double>& got, const std::vector<double>& expected, double relative, double absolute) {
    const double tolerance = relative * maxAbs(expected) + absolute;
    for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], expected[k], tolerance) << "component " << k;
}

// The levels come in degenerate pairs (Kramers or spin); the pair of `state` (odd) must stand
// clear of its neighbours so that its eigenvalue is smooth at the scale of the differences.
bool pairStandsClear(const std::vector<double>& w, int state) {
    const double below = state > 1 ? w[std::size_t(state - 1)] - w[std::size_t(state - 2)] : 1.0;
    const double above = w[std::size_t(state + 1)] - w[std::size_t(state)];
    return std::min(below, above) > 2e-4;
}

TEST(HamiltonianGradient, MatchesDifferencesOfTheEigenvalue) {
    constexpr int N = 5;
    for (const Gas& gas : gases) {
        for (const Terms& terms : termSets) {
            for (const bool spinOrbit : {false, true}) {
                for (const int state : {1, 5}) {
                    SCOPED_TRACE(std::string(gas.profile.symbol) + ", " + terms.name +
                                 (spinOrbit ? ", spin-orbit" : "") + ", state " + std::to_string(state));
                    const ModelSwitches m = switches(terms, spinOrbit, gas.profile.maxThreeBodyOrder);
                    Uniform u{std::mt19937(7u * std::uint32_t(state) + 11u)};
                    Surface s(gas.profile, compactCluster(N, gas.near, gas.far, u), m);
                    for (s.diagonalize(); !pairStandsClear(s.ws.eigenvalues, state); s.diagonalize())
                        s.ws.cluster = testing::makeCluster(compactCluster(N, gas.near, gas.far, u));

                    const std::vector<double> g = s.gradient(&s.ws.eigenvectors(1, state));
                    // The curves the last build kept at this geometry give the same bits, and so
                    // do the ID-ID dipoles of a build in the fast engine's form.
                    std::vector<double> fromBuild(g.size());
                    hamiltonianGradient(s.settings, s.ws.cluster, &s.ws.eigenvectors(1, state), fromBuild, s.scratch,
                                        BuiltTerms{s.ws.pairCurves});
                    EXPECT_EQ(fromBuild, g);
                    if (m.inducedDipoleSwitch) {
                        buildHamiltonian(s.settings, s.ws, IdIdForm::dipoles);
                        std::fill(fromBuild.begin(), fromBuild.end(), 0.0);
                        hamiltonianGradient(s.settings, s.ws.cluster, &s.ws.eigenvectors(1, state), fromBuild,
                                            s.scratch, BuiltTerms{s.ws.pairCurves, &s.ws.idIdDipoles});
                        EXPECT_EQ(fromBuild, g);
                    }
                    const std::vector<double> fd = differences(
                        3 * N, 1e-4, [&](int k, double d) { return s.displacedLevel(state, k, d); });
                    expectClose(g, fd, 1e-6, 1e-11);
                }
            }
        }
    }
}

// For a fixed vector psi^H H psi is smooth and its derivative is psi^H dH psi exactly, so the
// share of each term (switched on minus off, and each multipole order minus the one below)
// can be checked on its own, however small it is next to the pair forces.
TEST(HamiltonianGradient, EachTermMatchesDifferencesOfItsExpectationInAFixedState) {
    struct Step {
        std::string name;
        ModelSwitches base, with;
    };
    constexpr int N = 6;
    for (const Gas& gas : gases) {
        const ElementProfile& p = gas.profile;
        std::vector<Step> steps;
        ModelSwitches base;
        base.spinOrbitSwitch = true;
        ModelSwitches m = base;
        m.inducedDipoleSwitch = true;
        steps.push_back({"ID-ID", base, m});
        m.dampingSwitch = true;
        steps.push_back({"damped ID-ID", base, m});
        m = base;
        m.externalFieldSwitch = true;
        m.fieldCode = 1;
        m.fieldStrength = 5.0e9;
        steps.push_back({"field", base, m});
        for (int order = 1; order <= p.maxThreeBodyOrder; ++order) {
            ModelSwitches below = base, at = base;
            below.threeBodySwitch = order > 1;
            below.threeBodyOrder = order - 1;
            at.threeBodySwitch = true;
            at.threeBodyOrder = order;
            steps.push_back({"three-body order " + std::to_string(order), below, at});
        }

        // Closer than the search geometries, so that the highest multipoles are not lost in rounding.
        Uniform u{std::mt19937(2024u)};
        const std::vector<Point> atoms = compactCluster(N, 0.85 * gas.near, 0.85 * gas.far, u);
        std::vector<Complex> psi(std::size_t(6 * N));
        double norm = 0.0;
        for (Complex& c : psi) {
            c = {u(-1.0, 1.0), u(-1.0, 1.0)};
            norm += c.re * c.re + c.im * c.im;
        }
        for (Complex& c : psi) c = {c.re / std::sqrt(norm), c.im / std::sqrt(norm)};

        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(p.symbol) + ", " + step.name);
            Surface without(p, atoms, step.base), with(p, atoms, step.with);
            std::vector<double> share = with.gradient(psi.data());
            const std::vector<double> g0 = without.gradient(psi.data());
            for (std::size_t k = 0; k < share.size(); ++k) share[k] -= g0[k];
            const std::vector<double> fd = differences(3 * N, 1e-3, [&](int k, double d) {
                return with.displacedExpectation(psi, k, d) - without.displacedExpectation(psi, k, d);
            });
            ASSERT_GT(maxAbs(fd), 1e-9);
            expectClose(share, fd, 1e-6, 1e-13);
        }

        // And the whole: pair blocks and every term together.
        ModelSwitches all = base;
        testing::switchEverythingOn(all);
        all.threeBodyOrder = p.maxThreeBodyOrder;
        Surface s(p, atoms, all);
        const std::vector<double> fd =
            differences(3 * N, 1e-3, [&](int k, double d) { return s.displacedExpectation(psi, k, d); });
        expectClose(s.gradient(psi.data()), fd, 1e-7, 1e-13);
    }
}

// Either vector of a degenerate pair, or any normalized mix of the two, has one gradient:
// with spin-orbit the pair is a Kramers pair, without it the two spins of one spatial state.
TEST(HamiltonianGradient, EveryVectorOfADegeneratePairGivesOneGradient) {
    constexpr int N = 6;
    for (const bool spinOrbit : {true, false}) {
        for (const int state : {1, 3}) {
            SCOPED_TRACE(std::string(spinOrbit ? "Kramers pair" : "spin pair") + ", state " + std::to_string(state));
            ModelSwitches m;
            testing::switchEverythingOn(m);
            m.spinOrbitSwitch = spinOrbit;
            Uniform u{std::mt19937(99u)};
            Surface s(xenonProfile(), compactCluster(N, 6.0, 8.0, u), m);
            for (s.diagonalize(); !pairStandsClear(s.ws.eigenvalues, state); s.diagonalize())
                s.ws.cluster = testing::makeCluster(compactCluster(N, 6.0, 8.0, u));
            const std::vector<double>& w = s.ws.eigenvalues;
            ASSERT_NEAR(w[std::size_t(state)], w[std::size_t(state - 1)], 1e-12);

            std::vector<Complex> mix(std::size_t(s.n()));
            for (int r = 1; r <= s.n(); ++r) {
                const Complex a = s.ws.eigenvectors(r, state), b = s.ws.eigenvectors(r, state + 1);
                // 0.6 a + 0.8 i b
                mix[std::size_t(r - 1)] = {0.6 * a.re - 0.8 * b.im, 0.6 * a.im + 0.8 * b.re};
            }
            const std::vector<double> first = s.gradient(&s.ws.eigenvectors(1, state));
            ASSERT_GT(maxAbs(first), 1e-4);
            expectClose(s.gradient(&s.ws.eigenvectors(1, state + 1)), first, 1e-10, 0.0);
            expectClose(s.gradient(mix.data()), first, 1e-10, 0.0);
        }
    }
}

// The energy does not change under a rigid translation (with the field too: x is measured from
// the centroid) nor, without the field, under a rotation: no net force, and no net torque.
TEST(HamiltonianGradient, NoNetForceAndWithoutFieldNoTorque) {
    constexpr int N = 7;
    for (const Gas& gas : gases) {
        for (const bool field : {false, true}) {
            SCOPED_TRACE(std::string(gas.profile.symbol) + (field ? ", field" : ""));
            ModelSwitches m;
            testing::switchEverythingOn(m);
            m.externalFieldSwitch = field;
            m.threeBodyOrder = gas.profile.maxThreeBodyOrder;
            Uniform u{std::mt19937(5u)};
            Surface s(gas.profile, compactCluster(N, gas.near, gas.far, u), m);
            s.diagonalize();
            const std::vector<double> g = s.gradient(&s.ws.eigenvectors(1, 1));
            const double scale = maxAbs(g);
            ASSERT_GT(scale, 1e-4);
            const ClusterState& c = s.ws.cluster;
            Point force{0.0, 0.0, 0.0}, torque{0.0, 0.0, 0.0};
            for (int k = 0; k < N; ++k) {
                const double gx = g[std::size_t(k)], gy = g[std::size_t(N + k)], gz = g[std::size_t(2 * N + k)];
                force[0] += gx;
                force[1] += gy;
                force[2] += gz;
                torque[0] += c.y[std::size_t(k)] * gz - c.z[std::size_t(k)] * gy;
                torque[1] += c.z[std::size_t(k)] * gx - c.x[std::size_t(k)] * gz;
                torque[2] += c.x[std::size_t(k)] * gy - c.y[std::size_t(k)] * gx;
            }
            for (int q = 0; q < 3; ++q) {
                EXPECT_NEAR(force[std::size_t(q)], 0.0, 1e-13 * scale) << "axis " << q;
                if (!field) {
                    EXPECT_NEAR(torque[std::size_t(q)], 0.0, 1e-12 * scale) << "axis " << q;
                }
            }
        }
    }
}

}  // namespace
}  // namespace clusmin
