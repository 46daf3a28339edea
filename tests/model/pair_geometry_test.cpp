/*
 * Checks the distance table of a cluster and the direction angles of an atom pair. Tables are
 * spoiled on purpose before updateDistances, so that an entry it skips is noticed. Directions are
 * tested by rebuilding the offset from atom 1 to atom 2 out of the sines and cosines and the
 * tabulated distance, including axes along z, where the azimuth is undefined.
 */
#include "model/pair_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/model_test_support.h"

namespace clusmin {
namespace {

using testing::makeCluster;
using testing::Point;

TEST(PairGeometry, DistanceTableIsSymmetricWithZeroDiagonal) {
    // 3-4-5 and 1-2-2 triangles give exact distances.
    ClusterState c = makeCluster({{0.0, 0.0, 0.0}, {3.0, 4.0, 0.0}, {1.0, 2.0, 2.0}, {-2.5, 0.7, 3.1}});
    // NaN compares unequal to everything, so an entry left unwritten fails the checks below.
    for (double& r : c.distanceTable.a) r = std::numeric_limits<double>::quiet_NaN();
    updateDistances(c);
    EXPECT_EQ(c.distanceTable(1, 2), 5.0);
    EXPECT_EQ(c.distanceTable(1, 3), 3.0);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(c.distanceTable(i, i), 0.0);
        for (int j = 1; j <= 4; ++j) {
            EXPECT_EQ(c.distanceTable(i, j), c.distanceTable(j, i));
            EXPECT_EQ(c.distanceTable(i, j), pairDistance(c, i, j));
        }
    }

    ClusterState single = makeCluster({{1.0, 2.0, 3.0}});
    // A single atom has no pairs, yet its diagonal must still be reset; the planted 7 would
    // survive an update that only visits pairs.
    single.distanceTable(1, 1) = 7.0;
    updateDistances(single);
    EXPECT_EQ(single.distanceTable(1, 1), 0.0);
}

TEST(PairGeometry, DirectionReproducesThePairAxis) {
    const Point origin{0.5, -0.25, 1.0};
    const Point offsets[] = {{1.3, -2.1, 4.7}, {-2.2, 3.9, -3.1}, {4.0, -3.0, 0.0},
                             {-6.0, 0.0, 0.0}, {0.0, 0.0, 6.0}, {0.0, 0.0, -6.5}};
    for (const Point& d : offsets) {
        SCOPED_TRACE(::testing::Message() << d[0] << ' ' << d[1] << ' ' << d[2]);
        const ClusterState c = makeCluster({origin, {origin[0] + d[0], origin[1] + d[1], origin[2] + d[2]}});
        const PairDirection p = pairDirection(c, 1, 2);
        const double R = c.distanceTable(1, 2);
        EXPECT_NEAR(p.sinTheta * p.cosPhi * R, d[0], 1e-14);
        EXPECT_NEAR(p.sinTheta * p.sinPhi * R, d[1], 1e-14);
        EXPECT_NEAR(p.cosTheta * R, d[2], 1e-14);
        // The polar angle stays within 0 to pi, so the signs of x and y are carried by the
        // azimuth: offset (-6, 0, 0) needs sinTheta = 1 and cosPhi = -1.
        EXPECT_GE(p.sinTheta, 0.0);
        EXPECT_NEAR(p.sinPhi * p.sinPhi + p.cosPhi * p.cosPhi, 1.0, 1e-15);
        if (d[0] == 0.0 && d[1] == 0.0) {
            // Stacked along z: a fixed azimuth instead of 0/0.
            EXPECT_EQ(p.sinTheta, 0.0);
            EXPECT_EQ(p.sinPhi, 0.0);
            EXPECT_EQ(p.cosPhi, 1.0);
            EXPECT_EQ(std::fabs(p.cosTheta), 1.0);
        }
    }
}

TEST(PairGeometry, SwappingTheAtomsKeepsEveryDirectionCosineProduct) {
    const Point a{0.3, 1.7, -0.9}, b{4.1, -2.6, 2.2};
    const PairDirection p = pairDirection(makeCluster({a, b}), 1, 2);
    const PairDirection q = pairDirection(makeCluster({b, a}), 1, 2);
    const double l[3] = {p.sinTheta * p.cosPhi, p.sinTheta * p.sinPhi, p.cosTheta};
    const double m[3] = {q.sinTheta * q.cosPhi, q.sinTheta * q.sinPhi, q.cosTheta};
    for (int u = 0; u < 3; ++u) {
        // Reversing the axis flips all three cosines, and the two signs cancel in a product.
        // Quantities built from such products therefore do not depend on which atom comes first.
        EXPECT_NEAR(m[u], -l[u], 1e-15);
        for (int v = 0; v < 3; ++v) EXPECT_NEAR(l[u] * l[v], m[u] * m[v], 1e-15);
    }
}

}  // namespace
}  // namespace clusmin
