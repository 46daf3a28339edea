/*
 * Checks how two records are judged to hold the same minimum. Most cases copy a four-atom base
 * record to B, change B, and compare both the verdict and the order in which B's atoms end up.
 * sameMinimumReorderingStored may rearrange B while it pairs atoms; when pairing fails, energy and
 * moments decide, so cases aimed at that second stage first push a coordinate well past the
 * tolerance. The pairing and the sort by charge are also tested on their own.
 */
#include "analysis/identity.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace clusmin {
namespace {

constexpr double minimumStep = 5.0e-4;  // gives a pairing tolerance of 0.01 bohr
constexpr int atomCount = 4;

// Q doubles as a tag: atom k carries charge 0.1 * k.
MINIMUM_TYPE baseRecord() {
    MINIMUM_TYPE r;
    r.E0 = -0.5;
    // The moments are set by hand and do not follow from the coordinates, so a case can change
    // either without the other.
    r.Jxx = 1.0;
    r.Jyy = 2.0;
    r.Jzz = 2.4;
    const double xyz[atomCount][3] = {{1.0, 0.0, 0.0}, {-1.0, 0.5, 0.0}, {0.0, -0.5, 0.3}, {0.0, 0.0, -0.3}};
    for (int i = 0; i < atomCount; ++i) {
        r.X[i] = xyz[i][0];
        r.Y[i] = xyz[i][1];
        r.Z[i] = xyz[i][2];
        r.Q[i] = 0.1 * (i + 1);
    }
    r.HESS[0] = 0.25;
    return r;
}

void swapAtoms(MINIMUM_TYPE& r, int i, int j) {
    std::swap(r.X[i - 1], r.X[j - 1]);
    std::swap(r.Y[i - 1], r.Y[j - 1]);
    std::swap(r.Z[i - 1], r.Z[j - 1]);
    std::swap(r.Q[i - 1], r.Q[j - 1]);
}

// Atoms of B, named by the tag of the base atom now at each position.
std::array<int, atomCount> atomOrder(const MINIMUM_TYPE& r) {
    std::array<int, atomCount> order{};
    // Adding 0.5 before the cut to int rounds, so a product just below 3 still gives tag 3.
    for (int i = 0; i < atomCount; ++i) order[i] = int(r.Q[i] * 10.0 + 0.5);
    return order;
}

// The atom order is checked even when the verdict is false, because a failed pairing may already
// have moved atoms.
struct IdentityCase {
    const char* name;
    void (*change)(MINIMUM_TYPE& B);
    bool same;
    std::array<int, atomCount> orderAfter;
};

const IdentityCase identityCases[] = {
    {"exact copy", [](MINIMUM_TYPE&) {}, true, {1, 2, 3, 4}},
    {"atoms listed in another order", [](MINIMUM_TYPE& B) { swapAtoms(B, 1, 4); swapAtoms(B, 2, 3); swapAtoms(B, 1, 2); },
     true, {1, 2, 3, 4}},
    {"every coordinate within tolerance, energy far off",
     [](MINIMUM_TYPE& B) {
         // Each coordinate is off by 0.009, below 0.01, although the atom moves 0.009 * sqrt(3) =
         // 0.0156 in all. The tolerance must therefore hold per coordinate, and a complete pairing
         // must win over the energy and Jzz set below.
         for (int i = 0; i < atomCount; ++i) B.X[i] += 0.009, B.Y[i] -= 0.009, B.Z[i] += 0.009;
         B.E0 = -0.6;
         B.Jzz = 3.0;
     },
     true, {1, 2, 3, 4}},
    {"one coordinate off, energy and moments close",
     [](MINIMUM_TYPE& B) {
         // Five times the tolerance, so atom 3 finds no partner and the verdict rests on the small
         // differences below.
         B.Y[2] += 0.05;
         B.E0 += 1e-6;
         B.Jxx += 0.01;
         B.Jyy -= 0.015;
         B.Jzz += 0.019;
     },
     true, {1, 2, 3, 4}},
    {"one coordinate off, equal energies, Jzz off by 0.05",
     [](MINIMUM_TYPE& B) {
         B.Y[2] += 0.05;
         // The difference of 0.05 just exceeds the relative bound of 0.02 * 2.45 = 0.049.
         B.Jzz = 2.45;
     },
     false, {1, 2, 3, 4}},
    {"one coordinate off, energy off beyond both bounds",
     [](MINIMUM_TYPE& B) {
         B.Y[2] += 0.05;
         B.E0 += 1e-4;
     },
     false, {1, 2, 3, 4}},
    {"pairing fails late: earlier exchanges stay",
     [](MINIMUM_TYPE& B) {
         swapAtoms(B, 1, 2);
         swapAtoms(B, 3, 4);
         // Keeps the energy from rescuing the verdict. The tags now read 2, 1, 4, 3; pairing atom
         // 1 exchanges the first two, and the failure at atom 3 leaves 1, 2, 4, 3.
         B.E0 = 1.0;
         B.X[3] += 0.05;  // base atom 3, which then finds no partner
     },
     false, {1, 2, 4, 3}},
};

TEST(SameMinimum, PairsAtomsOrFallsBackToEnergyAndMoments) {
    const MINIMUM_TYPE A = baseRecord();
    for (const IdentityCase& c : identityCases) {
        SCOPED_TRACE(c.name);
        MINIMUM_TYPE B = A;
        c.change(B);
        const MINIMUM_TYPE before = B;
        EXPECT_EQ(sameMinimumReorderingStored(A, B, minimumStep, atomCount), c.same);
        EXPECT_EQ(atomOrder(B), c.orderAfter);
        EXPECT_EQ(B.E0, before.E0);
        EXPECT_EQ(B.Jzz, before.Jzz);
        EXPECT_EQ(B.HESS, before.HESS);
    }
}

TEST(SameMinimum, ExactCopyStaysUntouched) {
    const MINIMUM_TYPE A = baseRecord();
    MINIMUM_TYPE B = A;
    ASSERT_TRUE(sameMinimumReorderingStored(A, B, minimumStep, atomCount));
    EXPECT_EQ(B.X, A.X);
    EXPECT_EQ(B.Y, A.Y);
    EXPECT_EQ(B.Z, A.Z);
    EXPECT_EQ(B.Q, A.Q);
}

// Absolute and relative bounds are alternatives: large magnitudes pass on the relative one.
TEST(SameMinimum, RelativeBoundsAdmitLargeValues) {
    struct Case {
        double energyA, energyB, jzzA, jzzB;
        bool same;
    };
    // The last case passes on the absolute bound alone: 0.019 exceeds 0.02 * 0.519 = 0.0104.
    const Case cases[] = {
        {-10.0, -10.0003, 2.4, 2.4, true},    // 3e-4 <= 5e-5 * 10
        {-10.0, -10.0006, 2.4, 2.4, false},   // beyond 5e-4
        {-0.5, -0.5, 100.0, 101.5, true},     // 1.5 <= 0.02 * 101.5
        {-0.5, -0.5, 100.0, 103.0, false},    // beyond 2.06
        {-0.5, -0.5, 0.5, 0.519, true},       // absolute bound below the relative one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.energyB << ' ' << c.jzzB);
        MINIMUM_TYPE A = baseRecord();
        A.E0 = c.energyA;
        A.Jzz = c.jzzA;
        MINIMUM_TYPE B = A;
        // Moves atom 4 by 100 tolerances, so pairing fails and the energy and moment bounds decide
        // each case.
        B.X[3] += 1.0;
        B.E0 = c.energyB;
        B.Jzz = c.jzzB;
        EXPECT_EQ(sameMinimumReorderingStored(A, B, minimumStep, atomCount), c.same);
    }
}

// Two atoms of A close to one atom of B: that atom may partner only one of them.
TEST(MatchAtoms, EveryAtomNeedsADistinctPartner) {
    MINIMUM_TYPE A;
    A.X[1] = 0.005;
    MINIMUM_TYPE B = A;
    // With unset coordinates at 0, B's first atom lies within 0.01 of both atoms of A, at 0 and
    // 0.005, while its second suits neither.
    B.X[1] = 1.0;
    EXPECT_FALSE(matchAtoms(A, B, 0.01, 2));
    B.X[1] = 0.004;
    EXPECT_TRUE(matchAtoms(A, B, 0.01, 2));
}

TEST(SortAtomsByCharge, OrdersByDecreasingChargeAndKeepsTies) {
    struct Case {
        std::vector<double> charges;
        std::vector<int> order;  // original atom numbers after sorting
    };
    // Ties must keep their order: for 0.3, 0.3, 0.4 a plain exchange of the first and last atoms
    // would give 3, 2, 1 instead of 3, 1, 2.
    const Case cases[] = {
        {{0.1, 0.5, 0.4}, {2, 3, 1}},
        {{0.3, 0.3, 0.4}, {3, 1, 2}},
        {{0.2, 0.2, 0.2, 0.4}, {4, 1, 2, 3}},
        {{0.05, 0.1, 0.15, 0.2, 0.5}, {5, 4, 3, 2, 1}},
        {{0.7}, {1}},
    };
    for (const Case& c : cases) {
        const int n = int(c.charges.size());
        SCOPED_TRACE(testing::Message() << "N = " << n << ", first charge " << c.charges[0]);
        MINIMUM_TYPE r;
        for (int i = 0; i < n; ++i) {
            // Each coordinate encodes the original atom number, so one left behind by the sort
            // shows up as a mismatch.
            r.X[i] = i + 1;
            r.Y[i] = 10.0 * (i + 1);
            r.Z[i] = -(i + 1.0);
            r.Q[i] = c.charges[i];
        }
        sortAtomsByCharge(r, n);
        for (int i = 0; i < n; ++i) {
            const int k = c.order[i];
            EXPECT_EQ(r.X[i], k);
            EXPECT_EQ(r.Y[i], 10.0 * k);
            EXPECT_EQ(r.Z[i], -double(k));
            EXPECT_EQ(r.Q[i], c.charges[k - 1]);
        }
    }
}

}  // namespace
}  // namespace clusmin
