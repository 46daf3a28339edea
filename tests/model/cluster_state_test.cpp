#include "model/cluster_state.h"

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <vector>

namespace clusmin {
namespace {

TEST(ClusterStateCoordinates, PackUnpackAndComponentsFollowThePackedOrder) {
    ClusterState c = makeClusterState(2);
    c.x = {1.0, 2.0};
    c.y = {3.0, 4.0};
    c.z = {5.0, 6.0};
    std::vector<double> v(6);
    packCoordinates(c, v);
    EXPECT_EQ(v, (std::vector<double>{1.0, 2.0, 3.0, 4.0, 5.0, 6.0}));
    EXPECT_EQ(coordinateComponent(c, 3), 3.0);   // k = N + 1 is y of atom 1
    setCoordinateComponent(c, 6, -0.1);          // k = 3N is z of atom N
    EXPECT_EQ(c.z[1], -0.1);
    ClusterState back = makeClusterState(2);
    v[5] = 0.1 + 0.2;
    unpackCoordinates(back, v);
    packCoordinates(back, v);
    EXPECT_EQ(v[5], 0.1 + 0.2);
    EXPECT_EQ(back.x, c.x);
}

// Every caller's centroid is this one sum: each axis from its first atom to its last, so the
// 1 lost to 1e16 on the way stays lost (a pairwise or reversed sum gives 0).
TEST(ClusterStateCoordinates, CentroidSumsEachAxisFromTheFirstAtom) {
    const std::vector<double> v{1e16, 1.0, -1e16, 1.0,    // x
                                1.0, 2.0, 3.0, 6.0,       // y
                                -0.5, 0.0, 0.0, 0.5};     // z
    const std::array<double, 3> c = packedCentroid(v, 4);
    EXPECT_EQ(c[0], 0.25);
    EXPECT_EQ(c[1], 3.0);
    EXPECT_EQ(c[2], 0.0);
    EXPECT_EQ(meanOf(std::span<const double>(v).first(4)), 0.25);
}

}  // namespace
}  // namespace clusmin
