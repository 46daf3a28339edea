#include "search/hopping_moves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "search/basin_hopping.h"

namespace clusmin {
namespace {

// A linear trimer core (bond 6 bohr) along x with four neutral atoms 7.5 bohr from its middle.
struct SmallIon {
    static constexpr int n = 7;
    std::vector<double> v{-6.0, 0.0, 6.0, 0.0, 0.0, 0.0, 0.0,  0.0, 0.0, 0.0, 7.5, -7.5, 0.0, 0.0,
                          0.0,  0.0, 0.0, 0.0, 0.0, 7.5, -7.5};
    Walker w;
    SmallIon() {
        w.charges = {0.25, 0.5, 0.25, 0.0, 0.0, 0.0, 0.0};
        w.stepSize = 0.8;
        seedFromInteger(w.random, 2718);
    }
};

double distance(const std::vector<double>& v, int n, int i, int j) {
    double s = 0.0;
    for (int a = 0; a < 3; ++a) s += std::pow(v[std::size_t(a * n + i)] - v[std::size_t(a * n + j)], 2);
    return std::sqrt(s);
}

std::vector<int> movedAtoms(const std::vector<double>& before, const std::vector<double>& after, int n) {
    std::vector<int> moved;
    for (int i = 0; i < n; ++i)
        for (int a = 0; a < 3; ++a)
            if (before[std::size_t(a * n + i)] != after[std::size_t(a * n + i)]) {
                moved.push_back(i);
                break;
            }
    return moved;
}

TEST(HoppingMoves, TheTableFollowsTheKeywordOrder) {
    const auto table = moveTable();
    ASSERT_EQ(table.size(), std::size_t(hoppingMoveCount));
    for (int k = 0; k < hoppingMoveCount; ++k) EXPECT_EQ(table[std::size_t(k)].kind, HoppingMove(k));
}

TEST(HoppingMoves, TheDefaultSharesDrawAsTheWalkAlwaysDid) {
    // One uniform per step, below 0.25 the re-seat: old walks keep their bytes.
    const HoppingSettings h;
    RandomGenerator rng, copy;
    seedFromInteger(rng, 99);
    seedFromInteger(copy, 99);
    for (int k = 0; k < 2000; ++k) {
        const HoppingMove expected = nextUniform(copy) < 0.25 ? HoppingMove::reseat : HoppingMove::displace;
        ASSERT_EQ(chooseMove(h, rng, 5), expected) << k;
    }
    EXPECT_EQ(chooseMove(h, rng, 1), HoppingMove::displace);
    EXPECT_EQ(nextRandomWord(rng), nextRandomWord(copy));   // a single atom draws nothing

    HoppingSettings onlyCore;
    onlyCore.moveShares = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0};
    for (int k = 0; k < 100; ++k) EXPECT_EQ(chooseMove(onlyCore, rng, 5), HoppingMove::core);
    HoppingSettings mixed;
    mixed.moveShares = {1.0, 1.0, 1.0, 1.0, 0.0, 1.0};
    std::vector<int> counts(hoppingMoveCount, 0);
    for (int k = 0; k < 5000; ++k) ++counts[std::size_t(chooseMove(mixed, rng, 5))];
    for (int k : {0, 1, 2, 3, 5}) EXPECT_NEAR(counts[std::size_t(k)], 1000, 120) << k;
    EXPECT_EQ(counts[4], 0);
}

TEST(HoppingMoves, TheHoleHopsToACompressedNeutralPair) {
    SmallIon ion;
    std::vector<double> v = ion.v;
    moveTable()[std::size_t(HoppingMove::core)].apply(ion.w, v, MoveInput{SmallIon::n, {}});
    // The core opens to the neutral bond (7.5 bohr) about its middle.
    EXPECT_NEAR(distance(v, 7, 0, 1), 7.5, 1e-12);
    EXPECT_NEAR(distance(v, 7, 1, 2), 7.5, 1e-12);
    // Two neutral atoms, and only they besides the core, now sit at the core's bond.
    const std::vector<int> moved = movedAtoms(ion.v, v, SmallIon::n);
    ASSERT_EQ(moved.size(), 4u);
    EXPECT_EQ(moved[0], 0);
    EXPECT_EQ(moved[1], 2);
    EXPECT_NEAR(distance(v, 7, moved[2], moved[3]), 6.0, 1e-12);
}

TEST(HoppingMoves, TheLeastBoundAtomLandsOnTheSurface) {
    SmallIon ion;
    // An eighth atom far out is the least bound: it has no neighbour.
    const int n = 8;
    std::vector<double> v;
    for (int a = 0; a < 3; ++a) {
        v.insert(v.end(), ion.v.begin() + a * 7, ion.v.begin() + (a + 1) * 7);
        v.push_back(a == 2 ? 30.0 : 0.0);
    }
    ion.w.charges.push_back(0.0);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> after = v;
        moveTable()[std::size_t(HoppingMove::surface)].apply(ion.w, after, MoveInput{n, {}});
        ASSERT_EQ(movedAtoms(v, after, n), (std::vector<int>{7}));
        double nearest = INFINITY;
        for (int j = 0; j < 7; ++j) nearest = std::min(nearest, distance(after, n, 7, j));
        EXPECT_LE(nearest, 7.5 + 1e-9);
        EXPECT_GT(nearest, 0.9 * 7.5);   // touching, not inside
    }
}

TEST(HoppingMoves, ARestartNearTheLowestStaysWithinHalfAStep) {
    SmallIon ion;
    std::vector<double> lowest = ion.v;
    for (double& x : lowest) x += 100.0;
    std::vector<double> v = ion.v;
    moveTable()[std::size_t(HoppingMove::lowest)].apply(ion.w, v, MoveInput{SmallIon::n, lowest});
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_LE(std::fabs(v[k] - lowest[k]), 0.4) << k;
    // Before any minimum is filed it is a plain displacement.
    v = ion.v;
    moveTable()[std::size_t(HoppingMove::lowest)].apply(ion.w, v, MoveInput{SmallIon::n, {}});
    for (std::size_t k = 0; k < v.size(); ++k) EXPECT_LE(std::fabs(v[k] - ion.v[k]), 0.8) << k;
}

TEST(HoppingMoves, ATwistTurnsOneCapRigidlyAboutItsAxis) {
    // A 3 x 3 x 3 cube of atoms: a cap turned keeps every distance inside it and every
    // distance inside the rest, and moves at least one cap in most draws.
    constexpr int n = 27;
    std::vector<double> v(3 * n);
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)] = 8.0 * (i % 3);
        v[std::size_t(n + i)] = 8.0 * (i / 3 % 3);
        v[std::size_t(2 * n + i)] = 8.0 * (i / 9);
    }
    Walker w;
    w.charges.assign(n, 1.0 / n);
    seedFromInteger(w.random, 31);
    int turned = 0;
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> after = v;
        moveTable()[std::size_t(HoppingMove::twist)].apply(w, after, MoveInput{n, {}});
        const std::vector<int> moved = movedAtoms(v, after, n);
        std::vector<bool> inCap(n, false);
        for (int i : moved) inCap[std::size_t(i)] = true;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (inCap[std::size_t(i)] == inCap[std::size_t(j)]) {
                    ASSERT_NEAR(distance(after, n, i, j), distance(v, n, i, j), 1e-9) << trial;
                }
        EXPECT_LT(moved.size(), std::size_t(n));
        turned += moved.empty() ? 0 : 1;
    }
    EXPECT_GE(turned, 45);
}

TEST(HoppingMoves, ACoreTurnSwapsTheCoreForACollinearPairAndSeatsTheLeastBoundAtom) {
    // The small ion's trimer along x turns onto one of its two collinear neutral pairs.
    for (int trial = 0; trial < 10; ++trial) {
        SmallIon ion;
        seedFromInteger(ion.w.random, std::uint64_t(100 + trial));
        std::vector<double> v = ion.v;
        moveTable()[std::size_t(HoppingMove::coreTurn)].apply(ion.w, v, MoveInput{SmallIon::n, {}});
        const std::vector<int> moved = movedAtoms(ion.v, v, SmallIon::n);
        ASSERT_FALSE(std::count(moved.begin(), moved.end(), 1)) << "the centre stays";
        // A pair at the core's bond (6) on opposite sides of the centre.
        std::vector<int> pair;
        for (int i : {3, 4, 5, 6})
            if (std::fabs(distance(v, 7, 1, i) - 6.0) < 1e-12) pair.push_back(i);
        ASSERT_EQ(pair.size(), 2u) << trial;
        EXPECT_TRUE(pair == (std::vector<int>{3, 4}) || pair == (std::vector<int>{5, 6})) << trial;
        EXPECT_NEAR(distance(v, 7, pair[0], pair[1]), 12.0, 1e-12);
        // The old ends went out to the neutral neighbours' distance; the least bound of the
        // neutral atoms then (the first end, on a tie) was put into a hollow: touching, and with
        // at least two neighbours within 1.2 neutral bonds.
        EXPECT_NEAR(distance(v, 7, 1, 2), 7.5, 1e-12);
        double nearest = INFINITY;
        int neighbours = 0;
        for (int j = 1; j < 7; ++j) {
            nearest = std::min(nearest, distance(v, 7, 0, j));
            neighbours += distance(v, 7, 0, j) < 1.2 * 7.5 ? 1 : 0;
        }
        EXPECT_LE(nearest, 7.5 + 1e-9);
        EXPECT_GT(nearest, 0.9 * 7.5);
        EXPECT_GE(neighbours, 2) << trial;
    }
    // A single charged atom has no core to turn.
    SmallIon ion;
    ion.w.charges = {0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    std::vector<double> v = ion.v;
    moveTable()[std::size_t(HoppingMove::coreTurn)].apply(ion.w, v, MoveInput{SmallIon::n, {}});
    EXPECT_EQ(v, ion.v);
}

}  // namespace
}  // namespace clusmin
