/*
 * Checks that orientStandard brings a cluster into one reproducible frame: centre at the origin,
 * principal axes along x, y and z with ascending moments, and axis signs that make the largest
 * coordinate positive. Atom lists become records through recordOf, and orient runs the code under
 * test while also demanding that it prints nothing. Results are compared with hand-computed
 * values, with moments recomputed from the new coordinates, and with the oriented form of the same
 * cluster after a motion or a mirroring.
 */
#include "analysis/orientation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "support/recording_sink.h"

namespace clusmin {
namespace {

struct Atom {
    double x, y, z;
};

MINIMUM_TYPE recordOf(const std::vector<Atom>& atoms) {
    // The coordinate arrays have NN places, so the list must not be longer; places past its end
    // keep the record's defaults.
    MINIMUM_TYPE r;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        r.X[i] = atoms[i].x;
        r.Y[i] = atoms[i].y;
        r.Z[i] = atoms[i].z;
    }
    return r;
}

void orient(MINIMUM_TYPE& r, int n) {
    testing::RecordingSink console;
    orientStandard(r, n, console.sink());
    EXPECT_TRUE(console.lines.empty());
}

// Proper rotation from three Euler angles (z, x, z), then a shift.
std::vector<Atom> moved(const std::vector<Atom>& atoms, double a, double b, double c, Atom shift) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    // This is the product Rz(a) * Rx(b) * Rz(c), so c turns first. With a = pi and b = c = 0 it
    // maps (x, y, z) to (-x, -y, z).
    const double R[3][3] = {{ca * cc - sa * cb * sc, -ca * sc - sa * cb * cc, sa * sb},
                            {sa * cc + ca * cb * sc, -sa * sc + ca * cb * cc, -ca * sb},
                            {sb * sc, sb * cc, cb}};
    std::vector<Atom> out;
    for (const Atom& p : atoms) {
        out.push_back({R[0][0] * p.x + R[0][1] * p.y + R[0][2] * p.z + shift.x,
                       R[1][0] * p.x + R[1][1] * p.y + R[1][2] * p.z + shift.y,
                       R[2][0] * p.x + R[2][1] * p.y + R[2][2] * p.z + shift.z});
    }
    return out;
}

// Irregular, so the three moments differ and no axis has two atoms tied for the largest |coordinate|.
const std::vector<Atom> irregular = {
    {0.3, -1.2, 0.8}, {2.9, 0.4, -0.5}, {-1.7, 2.2, 0.1}, {0.6, 0.9, 3.1}, {-2.4, -1.5, -1.3}};

TEST(OrientStandard, SingleAtomLandsAtOriginWithZeroMoments) {
    // One atom is its own centre, so 3.2 - 3.2 leaves an exact 0 and the checks can ask for
    // equality.
    MINIMUM_TYPE r = recordOf({{3.2, -1.0, 7.5}});
    orient(r, 1);
    EXPECT_EQ(r.X[0], 0.0);
    EXPECT_EQ(r.Y[0], 0.0);
    EXPECT_EQ(r.Z[0], 0.0);
    EXPECT_EQ(r.Jxx, 0.0);
    EXPECT_EQ(r.Jyy, 0.0);
    EXPECT_EQ(r.Jzz, 0.0);
}

// Atoms at -2, 0.5, 3 along the line: centred they sit at -2.5, 0, 2.5, so both perpendicular
// moments are 12.5, and atoms 1 and 3 tie for the largest |x|, which gives atom 1 the plus sign.
TEST(OrientStandard, LinearGeometryEndsUpAlongX) {
    // Covers each axis, one reversed axis and two oblique lines; dividing by the norm below keeps
    // the atoms 2.5 apart in every direction.
    const Atom directions[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 2, -2}, {-0.3, 0.1, 0.7}};
    const double t[] = {-2.0, 0.5, 3.0};
    for (const Atom& u : directions) {
        const double norm = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
        std::vector<Atom> atoms;
        for (double s : t) atoms.push_back({1.0 + s * u.x / norm, -2.0 + s * u.y / norm, 0.5 + s * u.z / norm});
        SCOPED_TRACE(::testing::Message() << "direction " << u.x << ' ' << u.y << ' ' << u.z);
        MINIMUM_TYPE r = recordOf(atoms);
        orient(r, 3);
        EXPECT_NEAR(r.Jxx, 0.0, 1e-12);
        EXPECT_NEAR(r.Jyy, 12.5, 1e-12);
        EXPECT_NEAR(r.Jzz, 12.5, 1e-12);
        // Atom 1 starts at -2.5 along the given direction, yet is expected at +2.5 for a direction
        // and its reverse alike.
        const double expectedX[] = {2.5, 0.0, -2.5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(r.X[i], expectedX[i], 1e-12);
            EXPECT_NEAR(r.Y[i], 0.0, 1e-12);
            EXPECT_NEAR(r.Z[i], 0.0, 1e-12);
        }
    }
}

TEST(OrientStandard, ResultIsCentredOnPrincipalAxesWithAscendingMoments) {
    MINIMUM_TYPE r = recordOf(irregular);
    // Computed from the input atoms and not from r, which keeps the expected trace independent of
    // the code under test.
    double sumSquares = 0.0;
    {
        double cx = 0, cy = 0, cz = 0;
        for (const Atom& p : irregular) cx += p.x / 5, cy += p.y / 5, cz += p.z / 5;
        for (const Atom& p : irregular)
            sumSquares += (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) + (p.z - cz) * (p.z - cz);
    }
    orient(r, 5);
    EXPECT_LT(r.Jxx, r.Jyy);
    EXPECT_LT(r.Jyy, r.Jzz);
    // The trace of the unit-mass tensor is twice the sum of squared distances from the centre.
    EXPECT_NEAR(r.Jxx + r.Jyy + r.Jzz, 2.0 * sumSquares, 1e-11);
    // Plain sums near 0 put the centre at the origin, and mixed products near 0 make the tensor
    // diagonal. i11 to i33 rebuild that diagonal from the stored coordinates, which ties Jxx, Jyy
    // and Jzz to their own axes.
    double sx = 0, sy = 0, sz = 0, sxy = 0, sxz = 0, syz = 0, i11 = 0, i22 = 0, i33 = 0;
    for (int i = 0; i < 5; ++i) {
        sx += r.X[i], sy += r.Y[i], sz += r.Z[i];
        sxy += r.X[i] * r.Y[i], sxz += r.X[i] * r.Z[i], syz += r.Y[i] * r.Z[i];
        i11 += r.Y[i] * r.Y[i] + r.Z[i] * r.Z[i];
        i22 += r.X[i] * r.X[i] + r.Z[i] * r.Z[i];
        i33 += r.X[i] * r.X[i] + r.Y[i] * r.Y[i];
    }
    for (double v : {sx, sy, sz, sxy, sxz, syz}) EXPECT_NEAR(v, 0.0, 1e-11);
    EXPECT_NEAR(i11, r.Jxx, 1e-11);
    EXPECT_NEAR(i22, r.Jyy, 1e-11);
    EXPECT_NEAR(i33, r.Jzz, 1e-11);
}

TEST(OrientStandard, RigidMotionChangesNeitherMomentsNorCoordinates) {
    MINIMUM_TYPE reference = recordOf(irregular);
    orient(reference, 5);
    struct Motion {
        double a, b, c;
        Atom shift;
    };
    // A pure shift, a half turn about z, a general motion, and one with shifts of 1000, where
    // doubles lie about 1e-13 apart; the limit of 1e-10 leaves room for that rounding.
    const Motion motions[] = {{0.0, 0.0, 0.0, {5.0, -3.0, 1.0}},
                              {3.14159265358979, 0.0, 0.0, {0.0, 0.0, 0.0}},
                              {0.4, 1.1, -2.3, {-7.5, 0.25, 12.0}},
                              {2.0, 2.9, 0.7, {1e3, 1e3, -1e3}}};
    for (const Motion& m : motions) {
        SCOPED_TRACE(::testing::Message() << "angles " << m.a << ' ' << m.b << ' ' << m.c);
        MINIMUM_TYPE r = recordOf(moved(irregular, m.a, m.b, m.c, m.shift));
        orient(r, 5);
        EXPECT_NEAR(r.Jxx, reference.Jxx, 1e-10);
        EXPECT_NEAR(r.Jyy, reference.Jyy, 1e-10);
        EXPECT_NEAR(r.Jzz, reference.Jzz, 1e-10);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(r.X[i], reference.X[i], 1e-10) << "atom " << i + 1;
            EXPECT_NEAR(r.Y[i], reference.Y[i], 1e-10) << "atom " << i + 1;
            EXPECT_NEAR(r.Z[i], reference.Z[i], 1e-10) << "atom " << i + 1;
        }
    }
}

// A mirror image through any coordinate plane has the same tensor up to signs, so only the
// sign fix can bring it back onto the oriented original.
TEST(OrientStandard, SignFixMakesLargestCoordinatePositiveOnEveryAxis) {
    MINIMUM_TYPE reference = recordOf(irregular);
    orient(reference, 5);
    for (auto axis : {&MINIMUM_TYPE::X, &MINIMUM_TYPE::Y, &MINIMUM_TYPE::Z}) {
        const std::array<double, NN>& c = reference.*axis;
        // The strict comparison keeps the first atom on a tie, the same choice the linear test
        // expects.
        int largest = 0;
        for (int i = 1; i < 5; ++i)
            if (std::abs(c[i]) > std::abs(c[largest])) largest = i;
        EXPECT_GT(c[largest], 0.0);

        // Starts from the oriented record, so the mirrored axis enters with its largest coordinate
        // negative and must be flipped back, while the other two axes must stay as they are.
        MINIMUM_TYPE mirrored = reference;
        for (int i = 0; i < 5; ++i) (mirrored.*axis)[i] = -(mirrored.*axis)[i];
        orient(mirrored, 5);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(mirrored.X[i], reference.X[i], 1e-10);
            EXPECT_NEAR(mirrored.Y[i], reference.Y[i], 1e-10);
            EXPECT_NEAR(mirrored.Z[i], reference.Z[i], 1e-10);
        }
    }
}

}  // namespace
}  // namespace clusmin
