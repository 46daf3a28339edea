/*
 * Checks that packing lists x, then y, then z of the requested atoms only.
 */
#include "catalog/minimum_type.h"

#include <gtest/gtest.h>

#include <vector>

namespace clusmin {
namespace {

TEST(MinimumRecord, PackedCoordinatesAreTheFirstAtomsXThenYThenZ) {
    MINIMUM_TYPE r;
    // The 99s expose a read past the requested atoms.
    r.X.fill(99.0);
    r.Y.fill(99.0);
    r.Z.fill(99.0);
    for (int i = 0; i < 3; ++i) {
        r.X[std::size_t(i)] = 1.0 + i;
        r.Y[std::size_t(i)] = -(1.0 + i);
        r.Z[std::size_t(i)] = 0.1 * (i + 1);
    }
    // 0.1 * 3 differs from the double 0.3, so it is written as computed.
    EXPECT_EQ(packedCoordinates(r, 3), (std::vector<double>{1.0, 2.0, 3.0, -1.0, -2.0, -3.0, 0.1, 0.2, 0.1 * 3}));
    EXPECT_EQ(packedCoordinates(r, 1), (std::vector<double>{1.0, -1.0, 0.1}));
}

}  // namespace
}  // namespace clusmin
