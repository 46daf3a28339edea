/*
 * Checks the generator against three references: published outputs, std::mt19937 running in step,
 * and exact arithmetic on a word planted in the state. A RandomGenerator is a plain value that
 * each draw advances. Several tests therefore copy it and draw from the copy, to learn the coming
 * words without using them up.
 */
#include "random/random_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace clusmin {
namespace {

std::vector<std::uint32_t> words(RandomGenerator& rng, int count) {
    std::vector<std::uint32_t> out;
    for (int k = 0; k < count; ++k) out.push_back(nextRandomWord(rng));
    return out;
}

// Published outputs of the reference MT19937 code for the key {0x123, 0x234, 0x345, 0x456}.
TEST(RandomGenerator, KeySeedingReproducesPublishedOutputs) {
    constexpr std::array<std::uint32_t, 10> first = {1067595299u, 955945823u, 477289528u, 4107218783u,
                                                     4228976476u, 3344332714u, 3355579695u, 227628506u,
                                                     810200273u, 2591290167u};
    constexpr std::array<std::uint32_t, 10> last = {988064871u, 3515461600u, 4089077232u, 2225147448u,
                                                    1249609188u, 2643151863u, 3896204135u, 2416995901u,
                                                    1397735321u, 3460025646u};
    const std::uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    RandomGenerator rng;
    seedFromKey(rng, key);
    // The second table holds outputs 991 to 1000, which are out[990] to out[999], hence 1000
    // words.
    const auto out = words(rng, 1000);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(out[k], first[k]) << "output " << k + 1;
        EXPECT_EQ(out[990 + k], last[k]) << "output " << 991 + k;
    }
}

TEST(RandomGenerator, IntegerSeedingReproducesPublishedOutputs) {
    RandomGenerator rng;
    seedFromInteger(rng, 5489u);
    const auto out = words(rng, 10000);
    EXPECT_EQ(out.front(), 3499211612u);
    EXPECT_EQ(out.back(), 4123659995u);   // the 10000th output required of std::mt19937
}

// std::mt19937 is the same published algorithm with the same integer seeding; 2000 words
// cross two regenerations of the state.
TEST(RandomGenerator, IntegerSeedingMatchesStandardLibrary) {
    for (std::uint32_t seed : {1u, 42u, 19650218u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        RandomGenerator rng;
        seedFromInteger(rng, seed);
        std::mt19937 oracle(seed);
        for (int k = 0; k < 2000; ++k) ASSERT_EQ(nextRandomWord(rng), oracle()) << "output " << k + 1;
    }
}

TEST(RandomGenerator, RunSeedUsesItsBitPattern) {
    // The cast to unsigned is modulo 2^32, so -1 must seed like 4294967295. Zero is absent because
    // it selects the clock. The smallest int is written as a difference since 2147483648 does not
    // fit an int, and the braced list needs one common type.
    for (std::int32_t seed : {-1, 1, 5489, -2147483647 - 1}) {
        SCOPED_TRACE(seed);
        RandomGenerator rng;
        seedRandomGenerator(rng, seed);
        std::mt19937 oracle(static_cast<std::uint32_t>(seed));
        for (int k = 0; k < 5; ++k) EXPECT_EQ(nextRandomWord(rng), oracle());
    }
}

std::array<std::uint32_t, 8> localCalendarKey() {
    using namespace std::chrono;
    // The clock is read once, so that seconds and milliseconds belong to the same instant.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // tm_year counts from 1900 and tm_mon from 0, while tm_gmtoff is in seconds: two hours east
    // gives 7200 / 60 = 120. An offset of -300 minutes becomes 4294966996 in the unsigned key.
    const std::int32_t values[8] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    static_cast<std::int32_t>(local.tm_gmtoff / 60),
                                    local.tm_hour, local.tm_min, local.tm_sec, static_cast<std::int32_t>(ms)};
    std::array<std::uint32_t, 8> key{};
    for (int k = 0; k < 8; ++k) key[k] = static_cast<std::uint32_t>(values[k]);
    return key;
}

// Seed 0 keys the generator with year, month, day, UTC offset (minutes), hour, minute,
// second and millisecond. Retry until the seeding falls inside one millisecond.
TEST(RandomGenerator, ZeroSeedKeysFromLocalTime) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto before = localCalendarKey();
        RandomGenerator rng;
        seedRandomGenerator(rng, 0);
        const auto after = localCalendarKey();
        // Equal keys on both sides mean that the seeding in between saw the same millisecond, so
        // its key is known. Otherwise the attempt proves nothing and is repeated.
        if (before != after) continue;
        RandomGenerator oracle;
        seedFromKey(oracle, before);
        EXPECT_EQ(rng.state, oracle.state);
        return;
    }
    FAIL() << "clock seeding never fell inside one millisecond";
}

// Makes the next word exactly w: the tempering is inverted and the untempered value put
// where the next draw reads it.
std::uint32_t untemper(std::uint32_t w) {
    // The tempering steps are undone last to first. A shift by 18 leaves the upper 18 bits
    // unchanged, and the lower 14 were mixed only with those, so one xor restores them.
    std::uint32_t y = w ^ (w >> 18);
    std::uint32_t t = y;
    // The low 15 bits are right from the start, and each pass makes 15 more right from those
    // below: 30, then all 32. A further pass changes nothing.
    for (int k = 0; k < 3; ++k) t = y ^ ((t << 15) & 0xefc60000u);
    y = t;
    // The same with 7 bits a pass: 7, 14, 21, 28, then all 32.
    for (int k = 0; k < 5; ++k) t = y ^ ((t << 7) & 0x9d2c5680u);
    y = t;
    // Here the shift goes right, so the bits become right from the top: 11, 22, then all 32.
    for (int k = 0; k < 3; ++k) t = y ^ (t >> 11);
    return t;
}

TEST(RandomGenerator, UniformIsTheWordOverTwoToThe32Exactly) {
    for (std::uint32_t w : {0u, 1u, 0xFFFFu, 0x10000u, 0x12345678u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(w);
        RandomGenerator rng;
        rng.state[0] = untemper(w);
        rng.position = 1;
        RandomGenerator copy = rng;
        // Confirms on the copy that the planted word really is the next one, while rng keeps it
        // for nextUniform. Position 1 stands for state[0].
        ASSERT_EQ(nextRandomWord(copy), w);
        const double u = nextUniform(rng);
        // A double has 53 significant bits and ldexp changes only the exponent, so the quotient is
        // exact and needs no tolerance. The word 0x80000000 gives 0.5, and 0xFFFFFFFF gives 1 -
        // 2^-32, still below 1.
        EXPECT_EQ(u, std::ldexp(static_cast<double>(w), -32));
        EXPECT_GE(u, 0.0);
        EXPECT_LT(u, 1.0);
        EXPECT_EQ(u == 0.0, w == 0u);
    }
}

TEST(RandomGenerator, UniformDrawsOneWordEach) {
    RandomGenerator rng;
    seedFromInteger(rng, 2024u);
    RandomGenerator copy = rng;
    // If a uniform took two words or none, the two generators would fall out of step and later
    // comparisons would fail. The state holds 624 words, so 1500 draws also cross its
    // regeneration.
    for (int k = 0; k < 1500; ++k) {
        const double u = nextUniform(rng);
        ASSERT_EQ(u, std::ldexp(static_cast<double>(nextRandomWord(copy)), -32));
    }
}

}  // namespace
}  // namespace clusmin
