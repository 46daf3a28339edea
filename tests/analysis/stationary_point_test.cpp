/*
 * Checks how Hessian eigenvalues are ordered by magnitude and how their signs classify a
 * stationary point. The geometry fixes how many modes are zero modes, and only eigenvalues that
 * stand out from those count.
 */
#include "analysis/stationary_point.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace clusmin {
namespace {

TEST(StationaryPoint, HessianEigenvaluesAreOrderedByDecreasingMagnitude) {
    // Equal magnitudes come out with the later one first: 3, -3 becomes -3, 3, and below, -7 ahead
    // of 7 becomes 7, -7.
    double values[] = {3.0, -3.0, 1.0};
    orderByMagnitude(values, 3);
    EXPECT_EQ(values[0], -3.0);
    EXPECT_EQ(values[1], 3.0);
    EXPECT_EQ(values[2], 1.0);
    double more[] = {0.5, -7.0, 2.0, -0.1, 7.0};
    orderByMagnitude(more, 5);
    const double expected[] = {7.0, -7.0, 2.0, 0.5, -0.1};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(more[k], expected[k]);
}

TEST(StationaryPoint, TypeFromTheSignsAboveTheNoise) {
    struct Case {
        int atoms;
        double J[3];
        std::vector<double> hess;
        int expected;
    };
    // For the triangle's three vibrations the expected code is 1 with no negative sign, 2 with
    // one, 0 with two and 3 with all three. The third dimer case has nothing above the noise of
    // 1e-3 and gets 2.
    const std::vector<Case> cases{
        // Dimer: linear, one vibration.
        {2, {0.0, 10.0, 10.0}, {2.0, 1e-3, -1e-3, 1e-4, 0.0, 0.0}, 1},
        {2, {0.0, 10.0, 10.0}, {-2.0, 1e-3, -1e-3, 1e-4, 0.0, 0.0}, 3},
        {2, {0.0, 10.0, 10.0}, {5e-4, 1e-3, -1e-3, 1e-4, 0.0, 0.0}, 2},   // inside the noise: neither sign
        // Triangle: six zero modes, three vibrations.
        {3, {5.0, 5.0, 10.0}, {3.0, 2.0, 1.0, 1e-5, 0, 0, 0, 0, 0}, 1},
        {3, {5.0, 5.0, 10.0}, {3.0, 2.0, -1.0, 1e-5, 0, 0, 0, 0, 0}, 2},
        {3, {5.0, 5.0, 10.0}, {-3.0, -2.0, -1.0, 1e-5, 0, 0, 0, 0, 0}, 3},
        {3, {5.0, 5.0, 10.0}, {3.0, -2.0, -1.0, 1e-5, 0, 0, 0, 0, 0}, 0},
        // A linear triatomic keeps four vibrations: the fifth-smallest magnitude is noise.
        {3, {1e-9, 20.0, 20.0}, {3.0, 2.0, 1.0, 0.5, 1e-5, 0, 0, 0, 0}, 1},
        // One atom: three translations and nothing else.
        {1, {0.0, 0.0, 0.0}, {0, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        MINIMUM_TYPE record;
        record.Jxx = c.J[0];
        record.Jyy = c.J[1];
        record.Jzz = c.J[2];
        // Each list holds 3 * atoms values; places past them keep their defaults.
        std::copy(c.hess.begin(), c.hess.end(), record.HESS.begin());
        EXPECT_EQ(stationaryPointType(record, c.atoms), c.expected) << c.atoms << " atoms, first " << c.hess[0];
        EXPECT_EQ(isMinimum(record, c.atoms), c.expected == 1);
    }
}

}  // namespace
}  // namespace clusmin
