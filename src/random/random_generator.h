#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace clusmin {

// MT19937, the 32-bit Mersenne Twister.
struct RandomGenerator {
    std::array<std::uint32_t, 624> state{};
    int position = 625;   // next word, from 1; above 624 means regenerate first
};

void seedRandomGenerator(RandomGenerator& rng, std::int32_t seed);   // 0: from the clock
void seedFromInteger(RandomGenerator& rng, std::uint32_t s);
void seedFromKey(RandomGenerator& rng, std::span<const std::uint32_t> key);
void seedFromClock(RandomGenerator& rng);
std::uint32_t nextRandomWord(RandomGenerator& rng);
double nextUniform(RandomGenerator& rng);   // [0, 1), a multiple of 2^-32

}  // namespace clusmin
