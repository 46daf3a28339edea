#include "search/population.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace clusmin {
namespace {

double distance(const std::vector<double>& v, int n, int i, int j) {
    double s = 0.0;
    for (int a = 0; a < 3; ++a) s += std::pow(v[std::size_t(a * n + i)] - v[std::size_t(a * n + j)], 2);
    return std::sqrt(s);
}

std::vector<double> randomCluster(int n, std::uint32_t seed, double box) {
    RandomGenerator rng;
    seedFromInteger(rng, seed);
    std::vector<double> v(std::size_t(3 * n));
    for (double& x : v) x = box * (nextUniform(rng) - 0.5);
    return v;
}

// Each part of the child is its parent's atoms turned rigidly: every distance within a part
// is the parent's, and a plane z = h separates the first parent's part (above) from the other.
TEST(CutAndSplice, KeepsTheAtomCountAndTakesEachPartRigidlyFromItsParent) {
    struct Case { int n; std::uint32_t seedA, seedB, seedCut; double offset; };
    const Case cases[] = {{2, 1, 2, 3, 0.0}, {3, 4, 5, 6, 0.0}, {7, 7, 8, 9, 0.0}, {13, 10, 11, 12, 0.0},
                          {19, 13, 14, 15, 0.0}, {26, 16, 17, 18, 0.0},
                          // Parents far from the origin and from each other: cut about each centroid.
                          {13, 19, 20, 21, 40.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", seed " + std::to_string(c.seedA));
        std::vector<double> a = randomCluster(c.n, c.seedA, 12.0), b = randomCluster(c.n, c.seedB, 12.0);
        for (int i = 0; i < c.n; ++i) b[std::size_t(i)] += c.offset;
        RandomGenerator rng;
        seedFromInteger(rng, c.seedCut);
        const Splice s = cutAndSplice(a, b, c.n, rng);
        const int n = c.n, m = int(s.fromFirst.size());
        ASSERT_EQ(s.child.size(), std::size_t(3 * n));
        ASSERT_EQ(m + int(s.fromSecond.size()), n);
        EXPECT_GE(m, 1);
        EXPECT_GE(int(s.fromSecond.size()), 1);
        for (const std::vector<int>* part : {&s.fromFirst, &s.fromSecond}) {
            std::vector<int> sorted = *part;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an atom taken twice";
            for (int i : sorted) EXPECT_TRUE(i >= 0 && i < n);
        }
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) {
                const bool firstI = i < m, firstJ = j < m;
                if (firstI != firstJ) continue;
                const std::vector<double>& parent = firstI ? a : b;
                const std::vector<int>& from = firstI ? s.fromFirst : s.fromSecond;
                const int pi = from[std::size_t(firstI ? i : i - m)], pj = from[std::size_t(firstJ ? j : j - m)];
                EXPECT_NEAR(distance(s.child, n, i, j), distance(parent, n, pi, pj), 1e-9) << i << " " << j;
            }
        }
        double lowestOfFirst = INFINITY, highestOfSecond = -INFINITY;
        for (int i = 0; i < n; ++i) {
            const double z = s.child[std::size_t(2 * n + i)];
            if (i < m) lowestOfFirst = std::min(lowestOfFirst, z);
            else highestOfSecond = std::max(highestOfSecond, z);
        }
        EXPECT_GT(lowestOfFirst, highestOfSecond);
    }
}

// Four atoms of a tetrahedron-like cluster, scaled: distinct geometries, energies and moments.
MINIMUM_TYPE member(double scale, double energy) {
    MINIMUM_TYPE r;
    const double x[4] = {0.0, 7.0, 0.0, 0.0}, y[4] = {0.0, 0.0, 7.5, 0.0}, z[4] = {0.0, 0.0, 0.0, 8.0};
    for (int i = 0; i < 4; ++i) {
        r.X[std::size_t(i)] = scale * x[i];
        r.Y[std::size_t(i)] = scale * y[i];
        r.Z[std::size_t(i)] = scale * z[i];
        r.Q[std::size_t(i)] = 0.25;
    }
    r.E0 = energy;
    r.Jxx = 10.0 * scale;
    r.Jyy = 20.0 * scale;
    r.Jzz = 30.0 * scale;
    return r;
}

TEST(PopulationSelection, DuplicatesStayOutAndTheWorstMemberIsReplaced) {
    RunSettings settings;
    settings.model.atomCount = 4;
    settings.hopping.populationSize = 3;
    PopulationRun run;
    run.settings = &settings;
    EXPECT_TRUE(offerToPopulation(run, member(1.0, -0.10), 1, 1));
    // The same minimum again, atoms in another order, a little lower: never a second member.
    MINIMUM_TYPE again = member(1.0, -0.10 - 1e-7);
    std::swap(again.X[0], again.X[3]);
    std::swap(again.Y[0], again.Y[3]);
    std::swap(again.Z[0], again.Z[3]);
    again.X[1] += 1e-4;
    EXPECT_EQ(duplicateMember(run, again), 0);
    EXPECT_FALSE(offerToPopulation(run, again, 1, 2));
    // Whose atom order the test left alone.
    EXPECT_EQ(run.members[0].record.X, member(1.0, -0.10).X);
    EXPECT_TRUE(offerToPopulation(run, member(1.3, -0.08), 1, 3));
    EXPECT_TRUE(offerToPopulation(run, member(1.6, -0.05), 2, 4));
    ASSERT_EQ(run.members.size(), 3u);
    // Full: a higher minimum stays out, a lower one takes the worst member's place.
    EXPECT_FALSE(offerToPopulation(run, member(1.9, -0.04), 2, 5));
    EXPECT_TRUE(offerToPopulation(run, member(2.2, -0.09), 2, 6));
    ASSERT_EQ(run.members.size(), 3u);
    EXPECT_DOUBLE_EQ(run.members[2].record.E0, -0.09);
    EXPECT_EQ(run.members[2].quench, 6);
    EXPECT_EQ(run.members[2].geometry[1], 2.2 * 7.0);   // packed x of atom 2
    // A duplicate of a member stays out even when it would beat the worst.
    EXPECT_FALSE(offerToPopulation(run, member(1.3, -0.081), 3, 7));
    EXPECT_EQ(duplicateMember(run, member(1.9, -0.04)), -1);
}

}  // namespace
}  // namespace clusmin
