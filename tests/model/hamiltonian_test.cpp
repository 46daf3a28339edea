#include "model/hamiltonian.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "elements/diatomic_curve.h"
#include "model/model_test_support.h"

namespace clusmin {
namespace {

using testing::makeSetup;
using testing::ModelSetup;
using testing::Point;

Point unit(const Point& v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / n, v[1] / n, v[2] / n};
}
Point cross(const Point& a, const Point& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool sameBits(const ComplexMatrix& a, const ComplexMatrix& b) {
    return a.ld == b.ld && std::memcmp(a.a.data(), b.a.data(), a.a.size() * sizeof(Complex)) == 0;
}

TEST(Hamiltonian, BasisIndexRunsSpinBlockThenAtomThenOrbital) {
    struct Case { int k, q, s, N, expected; };
    constexpr Case cases[] = {{1, 1, 1, 4, 1}, {1, 3, 1, 4, 3}, {2, 1, 1, 4, 4},
                              {4, 3, 1, 4, 12}, {1, 1, 2, 4, 13}, {4, 3, 2, 4, 24}};
    for (const Case& c : cases) EXPECT_EQ(basisIndex(c.k, c.q, c.s, c.N), c.expected);
}

// For a dimer, sigma (along the axis) and pi (across it) combinations of the two atoms'
// orbitals are eigenvectors whose eigenvalues are the four ion curves; twelve of them span the basis.
// Each coefficient counts on its own atom; within an atom the sum runs spin 1 x, y, z, then
// spin 2, so five ones after 1e16 round away (summed first they would add 4).
TEST(Hamiltonian, HolePopulationsSumEachAtomsSixCoefficientsInBasisOrder) {
    constexpr int N = 3;
    for (int k = 1; k <= N; ++k)
        for (int q = 1; q <= 3; ++q)
            for (int spin = 1; spin <= 2; ++spin) {
                std::vector<Complex> psi(6 * N);
                psi[std::size_t(basisIndex(k, q, spin, N) - 1)] = {3.0, -4.0};
                std::vector<double> charges(N, -1.0);
                holePopulations(psi.data(), N, charges);
                for (int i = 1; i <= N; ++i) EXPECT_EQ(charges[std::size_t(i - 1)], i == k ? 25.0 : 0.0);
            }
    std::vector<Complex> psi(6 * N);
    for (int q = 1; q <= 3; ++q)
        for (int spin = 1; spin <= 2; ++spin) psi[std::size_t(basisIndex(2, q, spin, N) - 1)] = {0.0, 1.0};
    psi[std::size_t(basisIndex(2, 1, 1, N) - 1)] = {1e8, 0.0};
    std::vector<double> charges(N);
    holePopulations(psi.data(), N, charges);
    EXPECT_EQ(charges[1], 1e16);
}

TEST(Hamiltonian, DimerSpectrumIsTheFourIonCurvesInAnyDirection) {
    const Point origin{0.5, -0.25, 1.0};
    const Point offsets[] = {{0.0, 0.0, 6.1}, {0.0, 0.0, -5.4}, {4.0, -3.0, 0.0},
                             {1.3, -2.1, 4.7}, {-2.2, 3.9, -3.1}, {9.0, 11.0, -13.0}};
    for (const Point& d : offsets) {
        SCOPED_TRACE(::testing::Message() << d[0] << ' ' << d[1] << ' ' << d[2]);
        ModelSetup m = makeSetup(xenonProfile(), {origin, {origin[0] + d[0], origin[1] + d[1], origin[2] + d[2]}});
        buildHamiltonian(m.settings, m.ws);
        const ComplexMatrix& H = m.ws.hamiltonian;
        const double R = m.ws.cluster.distanceTable(1, 2);
        const ElementTables& t = m.settings.curves;

        const Point l = unit(d);
        const Point helper = std::fabs(l[0]) < 0.6 ? Point{1.0, 0.0, 0.0} : Point{0.0, 1.0, 0.0};
        const Point m1 = unit(cross(l, helper));
        const Point m2 = cross(l, m1);
        struct Mode { Point u; double sign, lambda; };
        const Mode modes[] = {{l, 1.0, curveValue(t.sigmaU, R)}, {l, -1.0, curveValue(t.sigmaG, R)},
                              {m1, 1.0, curveValue(t.piU, R)},   {m1, -1.0, curveValue(t.piG, R)},
                              {m2, 1.0, curveValue(t.piU, R)},   {m2, -1.0, curveValue(t.piG, R)}};
        for (int spin = 1; spin <= 2; ++spin) {
            for (const Mode& mode : modes) {
                double v[12] = {};
                for (int q = 1; q <= 3; ++q) {
                    v[basisIndex(1, q, spin, 2) - 1] = mode.u[q - 1];
                    v[basisIndex(2, q, spin, 2) - 1] = mode.sign * mode.u[q - 1];
                }
                for (int r = 1; r <= 12; ++r) {
                    double re = 0.0, im = 0.0;
                    for (int c = 1; c <= 12; ++c) {
                        re += H(r, c).re * v[c - 1];
                        im += H(r, c).im * v[c - 1];
                    }
                    EXPECT_NEAR(re, mode.lambda * v[r - 1], 1e-15);
                    EXPECT_EQ(im, 0.0);
                }
            }
        }
    }
}

// With no partner in a pair, an atom sees that pair only as the neutral dimer energy.
TEST(Hamiltonian, NeutralPairEnergyEntersOnlyTheAtomOutsideThePair) {
    ModelSetup m = makeSetup(xenonProfile(), {{0.0, 0.0, 0.0}, {6.3, 0.8, -0.4}, {2.1, 5.7, 1.3}});
    buildHamiltonian(m.settings, m.ws);
    const ComplexMatrix& H = m.ws.hamiltonian;
    const ClusterState& c = m.ws.cluster;
    const ElementTables& t = m.settings.curves;

    // On-site energy of orbital q of an atom in a pair, from the projector onto the pair axis.
    auto onSite = [&](int i, int j, int q) {
        const double R = c.distanceTable(i, j);
        const double d[3] = {c.x[j - 1] - c.x[i - 1], c.y[j - 1] - c.y[i - 1], c.z[j - 1] - c.z[i - 1]};
        const double lq = d[q - 1] / R;
        const double A = (curveValue(t.sigmaU, R) + curveValue(t.sigmaG, R)) / 2;
        const double C = (curveValue(t.piU, R) + curveValue(t.piG, R)) / 2;
        return A * lq * lq + C * (1 - lq * lq);
    };
    struct Atom { int k, partner1, partner2; };
    constexpr Atom atoms[] = {{1, 2, 3}, {2, 1, 3}, {3, 1, 2}};
    for (const Atom& a : atoms) {
        const double V0 = curveValue(t.neutral, c.distanceTable(a.partner1, a.partner2));
        for (int q = 1; q <= 3; ++q) {
            const double expected = onSite(a.k, a.partner1, q) + onSite(a.k, a.partner2, q) + V0;
            for (int spin = 1; spin <= 2; ++spin) {
                const int r = basisIndex(a.k, q, spin, 3);
                EXPECT_NEAR(H(r, r).re, expected, 1e-15) << "atom " << a.k << " orbital " << q;
            }
        }
    }
}

TEST(Hamiltonian, SingleAtomWithoutOptionalTermsGivesTheZeroMatrix) {
    ModelSetup m = makeSetup(xenonProfile(), {{1.0, -2.0, 0.5}});
    buildHamiltonian(m.settings, m.ws);
    for (const Complex& h : m.ws.hamiltonian.a) {
        EXPECT_EQ(h.re, 0.0);
        EXPECT_EQ(h.im, 0.0);
    }
}

TEST(Hamiltonian, RebuildIsBitIdenticalWhateverTheMatrixHeld) {
    ModelSetup m = makeSetup(xenonProfile(), testing::irregularCluster());
    testing::switchEverythingOn(m.settings.switches);
    ComplexMatrix fresh = makeComplexMatrix(m.ws.hamiltonian.ld);
    std::swap(fresh, m.ws.hamiltonian);
    buildHamiltonian(m.settings, m.ws);
    std::swap(fresh, m.ws.hamiltonian);   // now fresh holds the build on a zero matrix

    buildHamiltonian(m.settings, m.ws);   // on the NaN-filled matrix
    EXPECT_TRUE(sameBits(m.ws.hamiltonian, fresh));
    buildHamiltonian(m.settings, m.ws);
    EXPECT_TRUE(sameBits(m.ws.hamiltonian, fresh));

    // The overlap switch only shows in the model text.
    m.settings.switches.overlapSwitch = true;
    buildHamiltonian(m.settings, m.ws);
    EXPECT_TRUE(sameBits(m.ws.hamiltonian, fresh));
}

// The build in two steps makes the same bits: first the spin-free lower part (what a build
// without spin-orbit coupling holds there; the rest left as it was), the whole after
// completeHamiltonian, which a second call leaves alone.
TEST(Hamiltonian, TheTwoStepBuildMakesTheSameBits) {
    ModelSetup m = makeSetup(xenonProfile(), testing::irregularCluster());
    testing::switchEverythingOn(m.settings.switches);
    buildHamiltonian(m.settings, m.ws);
    const ComplexMatrix whole = m.ws.hamiltonian;
    ModelSettings spinFree = m.settings;
    spinFree.switches.spinOrbitSwitch = false;
    buildHamiltonian(spinFree, m.ws);
    const ComplexMatrix spinFreeWhole = m.ws.hamiltonian;

    for (Complex& h : m.ws.hamiltonian.a) h = Complex{7.0, 7.0};
    buildSpinFreeLower(m.settings, m.ws);
    const int half = m.ws.hamiltonian.ld / 2;
    bool lowerSame = true, restUntouched = true;
    for (int c = 1; c <= 2 * half; ++c)
        for (int r = 1; r <= 2 * half; ++r) {
            const Complex& h = m.ws.hamiltonian(r, c);
            if (r >= c && r <= half) {
                lowerSame = lowerSame && std::memcmp(&h, &spinFreeWhole(r, c), sizeof(Complex)) == 0;
            } else {
                restUntouched = restUntouched && h.re == 7.0 && h.im == 7.0;
            }
        }
    EXPECT_TRUE(lowerSame);
    EXPECT_TRUE(restUntouched);
    completeHamiltonian(m.settings, m.ws);
    EXPECT_TRUE(sameBits(m.ws.hamiltonian, whole));
    completeHamiltonian(m.settings, m.ws);
    EXPECT_TRUE(sameBits(m.ws.hamiltonian, whole));
}

// With every term on: Hermitian, and invariant under time reversal (i sigma_y K), which
// pairs every eigenvalue with an equal one (Kramers). Without spin-orbit the two spin blocks
// are equal and uncoupled.
TEST(Hamiltonian, MatrixIsHermitianWithKramersStructure) {
    for (const bool spinOrbit : {true, false}) {
        SCOPED_TRACE(spinOrbit ? "spin-orbit on" : "spin-orbit off");
        ModelSetup m = makeSetup(xenonProfile(), testing::irregularCluster());
        testing::switchEverythingOn(m.settings.switches);
        m.settings.switches.spinOrbitSwitch = spinOrbit;
        buildHamiltonian(m.settings, m.ws);
        const ComplexMatrix& H = m.ws.hamiltonian;
        const int n = H.ld, half = n / 2;
        for (int c = 1; c <= n; ++c) {
            EXPECT_EQ(H(c, c).im, 0.0);
            for (int r = 1; r <= n; ++r) {
                ASSERT_EQ(H(c, r).re, H(r, c).re);
                ASSERT_EQ(H(c, r).im, -H(r, c).im);
                if (!spinOrbit) {
                    EXPECT_EQ(H(r, c).im, 0.0);
                }
            }
        }
        for (int c = 1; c <= half; ++c) {
            for (int r = 1; r <= half; ++r) {
                const Complex& h11 = H(r, c);
                const Complex& h22 = H(half + r, half + c);
                const Complex& h12 = H(r, half + c);
                const Complex& h21 = H(half + r, c);
                EXPECT_EQ(h11.re, h22.re);
                EXPECT_EQ(h11.im, -h22.im);
                EXPECT_EQ(h12.re, -h21.re);
                EXPECT_EQ(h12.im, h21.im);
                if (!spinOrbit) {
                    EXPECT_EQ(h21.re, 0.0);
                    EXPECT_EQ(h21.im, 0.0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace clusmin
