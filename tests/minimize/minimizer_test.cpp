/*
 * Drives minimizeEnergy over small analytic surfaces, so that end points, energies and the number
 * of evaluations can be checked without a physical model. The tests hand it a start vector v, an
 * energy e and a counting callable, then compare all three after the run. Success must leave v and
 * e at the minimum found, while failure must return false and leave both as they were. Several
 * checks demand exact bits or exact call counts, so the order of evaluations and of arithmetic
 * counts as behaviour here.
 */
#include "minimize/minimizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "minimize/recording_energy.h"

namespace clusmin {
namespace {

const GradientMethodSettings defaults;

// Anisotropic quadratic bowl with its minimum 0 at (0.3, -0.2, 0.5).
double bowl(std::span<const double> v) {
    // The curvatures 2, 4 and 3 differ, so the downhill direction from the origin does not point
    // at the minimum. There the value is 0.09 + 0.08 + 0.375 = 0.545 and the gradient is (-0.6,
    // 0.8, -1.5).
    const double a = v[0] - 0.3, b = v[1] + 0.2, c = v[2] - 0.5;
    return a * a + 2 * b * b + 1.5 * c * c;
}

// A coupled, non-quadratic surface for the bit-identity checks.
double valley(std::span<const double> v) {
    double sum = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double u = v[i] - 0.1 * double(i + 1);
        // Component i is drawn towards 0.1 * (i + 1) with weight 1 + 0.25 * i. The pinned bits
        // below depend on this summation order too, so rewriting the expression can break them.
        sum = sum + (1.0 + 0.25 * double(i)) * u * u;
    }
    return sum + 0.3 * (v[0] * v[1]) * (v[0] * v[1]) + 0.05 * v[2] * v[3] * v[4];
}

TEST(MinimizeEnergy, BothMethodsReachTheMinimumOfAQuadratic) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        RecordingEnergy energy(bowl);
        std::vector<double> v{0.0, 0.0, 0.0};
        // Starting at 1 keeps the bound on e below from passing if the minimizer never writes it.
        double e = 1;
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v, e, energy.function(), {}));
        const double minimum[] = {0.3, -0.2, 0.5};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], minimum[i], 4 * defaults.minimumStep) << i;
        EXPECT_LT(e, 1e-6);
        // The returned energy has to belong to the returned point, not to an earlier or displaced
        // one.
        EXPECT_NEAR(e, bowl(v), 1e-12);
    }
}

TEST(MinimizeEnergy, StationaryStartEndsAfterOneGradient) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        // On a constant surface the energy differences are exactly zero, so neither method has a
        // direction to move in.
        RecordingEnergy energy([](std::span<const double>) { return 2.5; });
        const std::vector<double> start{0.4, -1.0, 7.0};
        std::vector<double> v = start;
        double e = 0;
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v, e, energy.function(), {}));
        EXPECT_EQ(v, start);
        EXPECT_EQ(e, 2.5);
        // One energy at the start plus one displaced energy for each of the three components.
        EXPECT_EQ(energy.calls(), 4u);
    }
}

TEST(MinimizeEnergy, UnknownMethodEvaluatesNothing) {
    RecordingEnergy energy(bowl);
    const std::vector<double> start{0.0, 0.0, 0.0};
    std::vector<double> v = start;
    // 42 is not a value the run would produce, so finding it afterwards shows that e was not
    // written.
    double e = 42;
    EXPECT_FALSE(minimizeEnergy(methodSettings(2), v, e, energy.function(), {}));
    EXPECT_EQ(energy.calls(), 0u);
    EXPECT_EQ(v, start);
    EXPECT_EQ(e, 42);
}

TEST(MinimizeEnergy, NanOrInterruptFailsAndHandsBackTheStart) {
    // The fault comes with call number `at`; no further call may follow it.
    enum Fault { nanEnergy, interruptRaised };
    // `at` counts from 1. For method 0, call 1 is the start energy, 3 lies inside the first
    // gradient and 5 is the first trial step; 30 lands well into the descent.
    struct Case { int method; Fault fault; std::size_t at; };
    const Case cases[] = {
        {0, nanEnergy, 1},  {0, nanEnergy, 3},  {0, nanEnergy, 5},  {0, nanEnergy, 30},
        {1, nanEnergy, 1},  {1, nanEnergy, 2},  {1, nanEnergy, 5},  {1, nanEnergy, 6},
        {1, nanEnergy, 7},  {1, nanEnergy, 30}, {0, interruptRaised, 1}, {1, interruptRaised, 7},
        {1, interruptRaised, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " fault " << c.fault << " at " << c.at);
        std::atomic<bool> interrupt{false};
        std::size_t calls = 0;
        const EnergyFunction f = [&](std::span<const double> v) {
            ++calls;
            if (calls == c.at) {
                if (c.fault == nanEnergy) return std::numeric_limits<double>::quiet_NaN();
                // The interrupting call still returns a valid energy, so the failure can come only
                // from the flag being noticed afterwards.
                interrupt = true;
            }
            return bowl(v);
        };
        const std::vector<double> start{0.0, 0.0, 0.0};
        std::vector<double> v = start;
        double e = 42;
        EXPECT_FALSE(minimizeEnergy(methodSettings(c.method), v, e, f, {nullptr, nullptr, &interrupt}));
        // Equality works both ways: fewer calls would mean the fault was never reached, more that
        // the run went on after it.
        EXPECT_EQ(calls, c.at);
        EXPECT_EQ(v, start);
        EXPECT_EQ(e, 42);
    }
}

TEST(MinimizeEnergy, ArithmeticOrderIsPinned) {
    // Regression guard: any reordering of the floating-point operations (or a compiler
    // flag that contracts or reassociates them) moves these bits. Recorded from a deliberate
    // run; change them only together with a deliberate change of the arithmetic.
    struct Case { int method; std::size_t calls; double e; double v[5]; };
    // Hexadecimal literals state each double exactly, with no decimal rounding between the
    // recorded and the compared value.
    const Case cases[] = {
        {0, 134, 0x1.94f0b296da28p-9,
         {0x1.947b25f3eabd7p-4, 0x1.98b572e8d0772p-3, 0x1.2fc987459bee9p-2, 0x1.97617f1e145bep-2, 0x1.fe67e509ff662p-2}},
        {1, 87, 0x1.94f2b3f253364p-9,
         {0x1.9565a17805934p-4, 0x1.990dc25f83311p-3, 0x1.2fcada0e0901p-2, 0x1.977f8a48afd0dp-2, 0x1.fe72fabab3e8cp-2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        RecordingEnergy energy(valley);
        std::vector<double> v{0.9, -0.4, 0.25, 1.1, -0.7};
        double e = 0;
        ASSERT_TRUE(minimizeEnergy(methodSettings(c.method), v, e, energy.function(), {}));
        EXPECT_EQ(energy.calls(), c.calls);
        EXPECT_EQ(e, c.e);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(v[i], c.v[i]) << i;
    }
}

// The batch evaluates the displaced points on its own copy, last component first, as a
// parallel caller might.
DisplacedEnergies batchOf(const EnergyFunction& f) {
    // f is captured by reference, so the function passed to batchOf must outlive the returned
    // callable.
    return [&f](std::span<const double> v, double h, std::span<double> energies) {
        std::vector<double> w(v.begin(), v.end());
        // The test comes before the decrement, so three components give i = 2, 1, 0, and an empty
        // vector gives no pass despite the unsigned index.
        for (std::size_t i = v.size(); i-- > 0;) {
            w[i] = v[i] + h;
            energies[i] = f(w);
            // Copying the component back restores it exactly; subtracting h could leave a rounding
            // error in the later points.
            w[i] = v[i];
        }
    };
}

// Unlike ==, this tells +0 from -0 and accepts two NaNs with the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MinimizeEnergy, DisplacedBatchGivesTheSequentialResultBitForBit) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        const std::vector<double> start{0.9, -0.4, 0.25, 1.1, -0.7};
        RecordingEnergy sequential(valley);
        std::vector<double> v1 = start;
        double e1 = 0;
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v1, e1, sequential.function(), {}));

        RecordingEnergy batched(valley);
        // A named object, because the batch keeps a reference to it during the whole minimization.
        const EnergyFunction f = batched.function();
        std::vector<double> v2 = start;
        double e2 = 0;
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v2, e2, f, {}, batchOf(f)));

        EXPECT_TRUE(sameBits(e1, e2));
        for (std::size_t i = 0; i < start.size(); ++i) EXPECT_TRUE(sameBits(v1[i], v2[i])) << i;
        // Only the counts are compared, since the batch visits the displaced points in reverse
        // order.
        EXPECT_EQ(sequential.calls(), batched.calls());
        EXPECT_GT(sequential.calls(), 50u);   // a real descent, not an early stop
    }
}

TEST(MinimizeEnergy, NanOrInterruptAroundTheBatchFails) {
    // Steepest descent on three variables: call 1 is E0, 2..4 the batch, 5 the trial,
    // 6 the next E0 and 7..9 the next batch.
    struct Case { bool nan; std::size_t at; };
    // Call 8 is the middle of the second batch, so call 9 still follows. An interrupt raised in
    // call 6 is seen before that batch starts, so calls 7 to 9 never happen.
    for (const Case c : {Case{true, 8}, Case{false, 6}}) {
        SCOPED_TRACE(c.nan ? "NaN in the batch" : "interrupt before the batch");
        std::atomic<bool> interrupt{false};
        std::size_t calls = 0;
        const EnergyFunction f = [&](std::span<const double> v) {
            if (++calls == c.at) {
                if (c.nan) return std::numeric_limits<double>::quiet_NaN();
                interrupt = true;
            }
            return bowl(v);
        };
        const std::vector<double> start{0.0, 0.0, 0.0};
        std::vector<double> v = start;
        double e = 42;
        EXPECT_FALSE(minimizeEnergy(methodSettings(0), v, e, f, {nullptr, nullptr, &interrupt}, batchOf(f)));
        EXPECT_EQ(calls, c.nan ? 9u : 6u);   // a batch, once started, runs to its end
        EXPECT_EQ(v, start);
        EXPECT_EQ(e, 42);
    }
}

// A surface that falls away along x without end, as a field pulls an ion off a cluster.
double slope(std::span<const double> v) { return -v[0] + (v[1] - 0.2) * (v[1] - 0.2) + v[2] * v[2]; }

TEST(MinimizeEnergy, GiveUpEndsTheRunawayAtAGradientPointAndChangesNoBitOtherwise) {
    for (int method : {0, 1}) {
        SCOPED_TRACE(method);
        // Tested before the energies of every gradient: it sees the points where f is asked first.
        RecordingEnergy runaway(slope);
        std::vector<std::vector<double>> tested;
        std::size_t callsWhenGivenUp = 0;
        MinimizerIo io;
        io.giveUp = [&](std::span<const double> v) {
            tested.emplace_back(v.begin(), v.end());
            const bool far = v[0] > 20.0;
            // The count is taken at the moment of refusal, to show later that no evaluation
            // followed.
            if (far) callsWhenGivenUp = runaway.calls();
            return far;
        };
        const std::vector<double> start{0.0, 0.0, 0.0};
        std::vector<double> v = start;
        double e = 42;
        EXPECT_FALSE(minimizeEnergy(methodSettings(method), v, e, runaway.function(), io));
        EXPECT_EQ(v, start);
        EXPECT_EQ(e, 42);
        ASSERT_GE(tested.size(), 3u);
        EXPECT_GT(tested.back()[0], 20.0);
        EXPECT_EQ(runaway.calls(), callsWhenGivenUp);
        // The last tested point is left out because the run ended there before asking for its
        // energy. The earlier ones must each have been evaluated at exactly those coordinates.
        for (std::size_t k = 0; k + 1 < tested.size(); ++k) EXPECT_TRUE(runaway.evaluatedAt(tested[k], slope(tested[k])));

        // A check that never holds leaves every bit and call as it was.
        RecordingEnergy plain(valley), checked(valley);
        std::vector<double> v1{0.9, -0.4, 0.25, 1.1, -0.7}, v2 = v1;
        double e1 = 0, e2 = 0;
        MinimizerIo never;
        int checks = 0;
        // The counter rises from 0, so the comparison stays false while still recording that the
        // check was consulted.
        never.giveUp = [&](std::span<const double>) { return ++checks < 0; };
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v1, e1, plain.function(), {}));
        ASSERT_TRUE(minimizeEnergy(methodSettings(method), v2, e2, checked.function(), never));
        EXPECT_TRUE(sameBits(e1, e2));
        for (std::size_t i = 0; i < v1.size(); ++i) EXPECT_TRUE(sameBits(v1[i], v2[i])) << i;
        // This compares every evaluated point in call order, which is stricter than comparing the
        // end results.
        EXPECT_EQ(plain.points, checked.points);
        EXPECT_GT(checks, 5);
    }
}

}  // namespace
}  // namespace clusmin
