#include "model/spin_orbit_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "model/hamiltonian.h"
#include "model/model_test_support.h"

namespace clusmin {
namespace {

using testing::makeSetup;
using testing::ModelSetup;

// On one atom the coupling is -2 lambda l.s with the hole sign: the 2P3/2 level at -lambda
// (four states) and 2P1/2 at +2 lambda (two states). (H + lambda)(H - 2 lambda) = 0 puts every
// eigenvalue on one of the two levels; trace 0 then forces the multiplicities 4 and 2.
TEST(SpinOrbitField, SingleAtomHasTheTwoFineStructureLevels) {
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()}) {
        SCOPED_TRACE(p->symbol);
        ModelSetup m = makeSetup(*p, {{0.3, -1.2, 2.0}});
        m.settings.switches.spinOrbitSwitch = true;
        buildHamiltonian(m.settings, m.ws);
        const ComplexMatrix& H = m.ws.hamiltonian;
        const double lambda = p->spinOrbitLambda;
        ASSERT_GT(lambda, 0.0);

        double trace = 0.0;
        for (int r = 1; r <= 6; ++r) trace += H(r, r).re;
        EXPECT_EQ(trace, 0.0);

        for (int r = 1; r <= 6; ++r) {
            for (int c = 1; c <= 6; ++c) {
                double re = 0.0, im = 0.0;   // ((H + lambda)(H - 2 lambda))(r, c)
                for (int k = 1; k <= 6; ++k) {
                    Complex a = H(r, k), b = H(k, c);
                    if (r == k) a.re += lambda;
                    if (k == c) b.re -= 2 * lambda;
                    re += a.re * b.re - a.im * b.im;
                    im += a.re * b.im + a.im * b.re;
                }
                EXPECT_NEAR(re, 0.0, 1e-18) << r << ',' << c;
                EXPECT_NEAR(im, 0.0, 1e-18) << r << ',' << c;
            }
        }
    }
}

TEST(SpinOrbitField, ImaginaryPartsOnlyInTheCouplingElements) {
    ModelSetup m = makeSetup(xenonProfile(), {{0.0, 0.0, 0.0}, {3.9, 2.8, -1.7}});
    m.settings.switches.spinOrbitSwitch = true;
    buildHamiltonian(m.settings, m.ws);
    int imaginary = 0;
    for (const Complex& h : m.ws.hamiltonian.a) imaginary += h.im != 0.0;
    EXPECT_EQ(imaginary, 2 * 2 * 4);   // two atoms, four imaginary elements each, with mirrors
}

TEST(SpinOrbitField, UnitFieldLowersTheHoleByItsXFromTheCentroid) {
    // F chosen so that the field is 1 hartree/bohr; the centroid is at x = -0.5.
    ModelSwitches s;
    s.externalFieldSwitch = true;
    s.fieldCode = 1;
    s.fieldStrength = 27.21 / 0.52917706 * 1e10;
    const ClusterState c = testing::makeCluster({{2.5, 1.0, 1.0}, {-4.0, 0.0, 0.0}, {0.0, 3.0, 3.0}});
    EXPECT_NEAR(fieldShift(s, c, 1), -3.0, 1e-14);
    EXPECT_NEAR(fieldShift(s, c, 2), 3.5, 1e-14);
    EXPECT_NEAR(fieldShift(s, c, 3), -0.5, 1e-14);
    s.fieldStrength = 0.0;
    EXPECT_EQ(fieldShift(s, c, 1), 0.0);
}

// x is measured from the centroid: a rigid shift along the field changes no element, while
// the field still lowers the hole on the down-field atom relative to the others.
TEST(SpinOrbitField, RigidTranslationChangesNothingButTheFieldStillPolarizes) {
    // Coordinates and shift on a coarse binary grid, so the centroid differences are exact.
    const std::vector<testing::Point> atoms{{0.0, 0.0, 0.0}, {6.25, 0.5, -0.25}, {2.75, 5.0, 0.75}};
    const double dx = 4.0;
    std::vector<testing::Point> moved = atoms;
    for (auto& a : moved) a[0] += dx;

    ModelSetup a = makeSetup(xenonProfile(), atoms), b = makeSetup(xenonProfile(), moved);
    ModelSetup off = makeSetup(xenonProfile(), atoms);
    off.settings.switches.spinOrbitSwitch = true;
    buildHamiltonian(off.settings, off.ws);
    for (ModelSetup* m : {&a, &b}) {
        m->settings.switches.externalFieldSwitch = true;
        m->settings.switches.spinOrbitSwitch = true;
        m->settings.switches.fieldCode = 1;
        m->settings.switches.fieldStrength = 2.0e10;
        buildHamiltonian(m->settings, m->ws);
    }
    const ComplexMatrix &H = a.ws.hamiltonian, &G = b.ws.hamiltonian;
    EXPECT_EQ(std::memcmp(H.a.data(), G.a.data(), H.a.size() * sizeof(Complex)), 0);
    // The centroid is at x = 3; the field term of atom k is F' (x_k - 3).
    const double slope = -(2.0e10 * 1e-10 * 0.52917706 / 27.21);
    const double relative[] = {-3.0, 3.25, -0.25};
    for (int k = 1; k <= 3; ++k) {
        const int r = basisIndex(k, 1, 1, 3);
        EXPECT_NEAR(H(r, r).re - off.ws.hamiltonian(r, r).re, slope * relative[k - 1], 1e-15) << k;
    }
}

TEST(SpinOrbitField, OnlyFieldCodeOneActs) {
    ModelSetup plain = makeSetup(xenonProfile(), testing::irregularCluster());
    buildHamiltonian(plain.settings, plain.ws);
    for (const int code : {0, 2, 3, -1}) {
        SCOPED_TRACE(code);
        ModelSetup m = makeSetup(xenonProfile(), testing::irregularCluster());
        m.settings.switches.externalFieldSwitch = true;
        m.settings.switches.fieldCode = code;
        m.settings.switches.fieldStrength = 5.0e10;
        buildHamiltonian(m.settings, m.ws);
        EXPECT_EQ(std::memcmp(m.ws.hamiltonian.a.data(), plain.ws.hamiltonian.a.data(),
                              plain.ws.hamiltonian.a.size() * sizeof(Complex)),
                  0);
    }
}

}  // namespace
}  // namespace clusmin
