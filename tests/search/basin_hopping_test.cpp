#include "search/basin_hopping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "random/random_generator.h"

namespace clusmin {
namespace {

TEST(BasinHopping, MetropolisAcceptsDownhillAlwaysAndUphillByOneDraw) {
    struct Case {
        double current, proposed, kT;
    };
    const Case cases[] = {
        {-1.0, -1.5, 1e-4},      // downhill
        {-1.0, -1.0, 1e-4},      // level
        {-1.0, -0.9999, 1e-4},   // uphill by kT: probability 1/e
        {-1.0, -0.99, 1e-4},     // uphill by 100 kT: practically never
        {-1.0, -0.9999, 1e-2},   // uphill by kT/100: practically always
        {1e300, -1.0, 1e-4},     // no state yet (infinite energy): any quench is accepted
    };
    for (int seed = 1; seed <= 50; ++seed) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << seed << ": " << c.current << " -> " << c.proposed << ", kT " << c.kT);
            RandomGenerator rng, copy;
            seedFromInteger(rng, std::uint32_t(seed));
            seedFromInteger(copy, std::uint32_t(seed));
            const bool accepted = metropolisAccepts(c.current, c.proposed, c.kT, rng);
            if (c.proposed <= c.current) {
                EXPECT_TRUE(accepted);
                EXPECT_EQ(nextRandomWord(rng), nextRandomWord(copy));   // no draw taken
            } else {
                EXPECT_EQ(accepted, nextUniform(copy) < std::exp(-(c.proposed - c.current) / c.kT));
                EXPECT_EQ(nextRandomWord(rng), nextRandomWord(copy));   // exactly one draw taken
            }
        }
    }
    RandomGenerator rng;
    seedFromInteger(rng, 7);
    EXPECT_FALSE(metropolisAccepts(-1.0, std::nan(""), 1e-4, rng));
}

TEST(BasinHopping, StepSizeFollowsTheAcceptanceWithinItsBounds) {
    struct Case {
        double step;
        int accepted, tried;
        double target, expected;
    };
    const Case cases[] = {
        {1.0, 8, 10, 0.5, 1.1},                 // too many accepted: larger steps
        {1.0, 2, 10, 0.5, 1.0 / 1.1},           // too few: smaller
        {1.0, 5, 10, 0.5, 1.0},                 // on target
        {1.0, 10, 10, 0.0, 1.0},                // target 0 keeps the step
        {2.9, 10, 10, 0.5, maximumStepSize},    // bounded above
        {0.051, 0, 10, 0.5, minimumStepSize},   // bounded below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.step << " " << c.accepted << "/" << c.tried << " target " << c.target);
        EXPECT_DOUBLE_EQ(adaptedStepSize(c.step, c.accepted, c.tried, c.target), c.expected);
    }
}

}  // namespace
}  // namespace clusmin
