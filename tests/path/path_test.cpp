/*
 * Checks the accumulated path lengths and the frames written from them. The frame test works as a
 * round trip: numberedPoints hides each point's number in its energy, writePathFrames prints the
 * frames, and framesOf reads time and number back. The cases can therefore compare pairs of time
 * and point without fixing the layout of the comment line.
 */
#include "path/path.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/minimum_type.h"

namespace clusmin {
namespace {

// Point k carries E0 = k / 27.21, so its frame prints the energy k eV.
std::vector<MINIMUM_TYPE> numberedPoints(int count) {
    std::vector<MINIMUM_TYPE> points(static_cast<std::size_t>(count));
    for (int k = 1; k <= count; ++k) points[k - 1].E0 = k / 27.21;
    return points;
}

// Here point counts from 1, while the vectors that hold the points count from 0.
struct Frame { double time; int point; };

// The time and the point number of every one-atom frame.
std::vector<Frame> framesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<Frame> frames;
    std::string countLine, commentLine, atomLine;
    while (std::getline(in, countLine)) {
        // With one atom a frame is exactly three lines: count, comment, atom. A wrong count is
        // reported but reading goes on in steps of three.
        EXPECT_EQ(countLine, "   1");
        std::getline(in, commentLine);
        std::getline(in, atomLine);
        std::istringstream comment(commentLine);
        double time = 0.0, energy = 0.0;
        comment >> time >> energy;
        // The printed energy is decimal text and k / 27.21 is itself rounded, so the value read
        // back may be slightly off k; rounding restores it.
        frames.push_back({time, static_cast<int>(std::lround(energy))});
    }
    return frames;
}

TEST(PathLengths, AccumulatesConfigurationDistancesOverTheClusterAtoms) {
    std::vector<MINIMUM_TYPE> points(3);
    points[1].X[0] = 0.9;   // |(0.9, 1.2)| = 1.5
    points[1].Y[1] = 1.2;
    points[2] = points[1];
    points[2].Z[2] = -2.7;
    points[2].X[3] = 100.0;   // atom 4 is not part of the 3-atom cluster
    // The -1 filling shows that the call sets L[0] itself and does not rely on a zeroed vector.
    std::vector<double> L(3, -1.0);
    pathLengths(points, 3, 3, L);
    EXPECT_EQ(L[0], 0.0);
    EXPECT_DOUBLE_EQ(L[1], 1.5);
    // Point 3 differs from point 2 only by 2.7 in Z[2] within the cluster, so 1.5 + 2.7 = 4.2.
    EXPECT_DOUBLE_EQ(L[2], 4.2);
}

TEST(PathFrames, EachFrameShowsTheStoredPointNearestItsSample) {
    struct Case {
        const char* name;
        std::vector<double> L;
        int n;
        std::vector<Frame> frames;
    };
    // The times are multiples of the path length over n - 1, rounded down: 4.2 / 2 = 2.1 gives 0,
    // 2, 4, and 3 / 2 = 1.5 gives 0, 1, 2.
    const Case cases[] = {
        {"whole step below the exact quotient", {0.0, 1.5, 4.2}, 3, {{0, 1}, {2, 2}, {4, 3}}},
        {"single point", {0.0}, 1, {{0, 1}}},
        {"tie goes to the later point", {0.0, 1.0, 3.0}, 3, {{0, 1}, {1, 2}, {2, 3}}},
        // At t = 2 the index moves past point 2 although L(2) > t already.
        {"index always advances once", {0.0, 5.0, 6.0}, 4, {{0, 1}, {2, 2}, {4, 2}, {6, 3}}},
        {"more frames than points", {0.0, 4.0}, 3, {{0, 1}, {2, 2}, {4, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = static_cast<int>(c.L.size());
        const std::vector<MINIMUM_TYPE> points = numberedPoints(m);
        std::ostringstream out;
        writePathFrames(out, c.n, points, m, c.L, "Xe", 1);
        const std::vector<Frame> frames = framesOf(out.str());
        // The loop below indexes both lists by f, so a difference in size has to end the test
        // here.
        ASSERT_EQ(frames.size(), c.frames.size());
        for (std::size_t f = 0; f < frames.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(frames[f].time, c.frames[f].time);
            EXPECT_EQ(frames[f].point, c.frames[f].point);
        }
    }
}

TEST(PathFrames, EmptyListWritesNothing) {
    const PathList list = makePathList(0);
    EXPECT_TRUE(list.points.empty());
    EXPECT_TRUE(list.lengths.empty());
    EXPECT_TRUE(makePathList(-4).points.empty());
    // The requested capacity is kept as a number while the list stays empty, so even the largest
    // int creates no points.
    EXPECT_EQ(makePathList(2147483647).capacity, 2147483647);
    EXPECT_TRUE(makePathList(2147483647).points.empty());
    std::ostringstream out;
    writePathFrames(out, list.count, list.points, list.count, list.lengths, "Xe", 13);
    EXPECT_TRUE(out.str().empty());
}

}  // namespace
}  // namespace clusmin
