/*
 * Produces the MT19937 sequence and turns its words into uniform numbers. A seeding function fills
 * the 624 state words; nextRandomWord then hands them out one by one and calls regenerate when
 * they are used up. A new generator stands at position 625, so its first draw after seeding
 * regenerates before it returns a word. All arithmetic is on unsigned 32-bit values and relies on
 * their wrapping modulo 2^32.
 */
#include "random/random_generator.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>

namespace clusmin {

namespace {

constexpr int stateSize = 624;
constexpr int shiftSize = 397;
constexpr std::uint32_t upperMask = 0x80000000u;
constexpr std::uint32_t lowerMask = 0x7fffffffu;
constexpr std::uint32_t matrixA = 0x9908b0dfu;

void regenerate(RandomGenerator& rng) {
    auto& mt = rng.state;
    // In place and in increasing k: the last words read the first ones already renewed.
    for (int k = 0; k < stateSize; ++k) {
        // Joins the top bit of word k with the low 31 bits of the next one; the modulo pairs word
        // 623 with word 0.
        const std::uint32_t y = (mt[k] & upperMask) | (mt[(k + 1) % stateSize] & lowerMask);
        // From k = 227 on, the index wraps: (227 + 397) % 624 = 0, a word this pass has already
        // replaced.
        std::uint32_t next = mt[(k + shiftSize) % stateSize] ^ (y >> 1);
        if ((y & 1u) != 0u) next ^= matrixA;
        mt[k] = next;
    }
}

}  // namespace

void seedRandomGenerator(RandomGenerator& rng, std::int32_t seed) {
    if (seed != 0) {
        seedFromInteger(rng, static_cast<std::uint32_t>(seed));   // a negative seed by its bit pattern
    } else {
        seedFromClock(rng);
    }
}

void seedFromInteger(RandomGenerator& rng, std::uint32_t s) {
    auto& mt = rng.state;
    mt[0] = s;
    for (int i = 1; i < stateSize; ++i) {
        // Adding i keeps a zero seed from giving a zero state: s = 0 leads to mt[1] = 1 and mt[2]
        // = 1812433255.
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
}

// Stirs a key of any length above zero into the state. An empty key is not allowed, since key[0]
// is read in the first round.
void seedFromKey(RandomGenerator& rng, std::span<const std::uint32_t> key) {
    auto& mt = rng.state;
    const int keyLength = static_cast<int>(key.size());
    seedFromInteger(rng, 19650218u);
    int i = 1;
    int j = 0;
    // The longer of the two lengths sets the rounds, so every key word is used; a key of 8 words
    // is gone through 78 times in 624 rounds.
    for (int n = std::max(stateSize, keyLength); n > 0; --n) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1664525u)) + key[std::size_t(j)] +
                static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= stateSize) {
            // Word 0 takes the last word's value so that the next round, at i = 1, finds it as its
            // predecessor.
            mt[0] = mt[stateSize - 1];
            i = 1;
        }
        if (j >= keyLength) j = 0;
    }
    for (int n = stateSize - 1; n > 0; --n) {
        mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
        ++i;
        if (i >= stateSize) {
            mt[0] = mt[stateSize - 1];
            i = 1;
        }
    }
    // A nonzero word is needed here because regenerate would turn an all-zero state into zeros
    // forever.
    mt[0] = 0x80000000u;
}

void seedFromClock(RandomGenerator& rng) {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto sinceEpoch = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // The second modulo handles times before the epoch: -1 ms gives -1, then 999, while 5 stays 5.
    const auto millisecond = ((sinceEpoch % 1000) + 1000) % 1000;

    const std::int32_t calendar[8] = {
        static_cast<std::int32_t>(local.tm_year + 1900),
        static_cast<std::int32_t>(local.tm_mon + 1),
        static_cast<std::int32_t>(local.tm_mday),
        static_cast<std::int32_t>(local.tm_gmtoff / 60),   // local time minus UTC, minutes
        static_cast<std::int32_t>(local.tm_hour),
        static_cast<std::int32_t>(local.tm_min),
        static_cast<std::int32_t>(local.tm_sec),
        static_cast<std::int32_t>(millisecond),
    };
    std::uint32_t key[8];
    // A negative UTC offset wraps to a large unsigned value, which serves equally well as a key
    // word.
    for (int k = 0; k < 8; ++k) key[k] = static_cast<std::uint32_t>(calendar[k]);
    seedFromKey(rng, key);
}

std::uint32_t nextRandomWord(RandomGenerator& rng) {
    if (rng.position > stateSize) {
        regenerate(rng);
        rng.position = 1;
    }
    std::uint32_t y = rng.state[std::size_t(rng.position - 1)];
    rng.position = rng.position + 1;
    // The shifts and masks temper only the copy in y; the stored word must stay as it is for the
    // next regenerate.
    y = y ^ (y >> 11);
    y = y ^ ((y << 7) & 0x9d2c5680u);
    y = y ^ ((y << 15) & 0xefc60000u);
    y = y ^ (y >> 18);
    return y;
}

double nextUniform(RandomGenerator& rng) {
    constexpr double twoToMinus32 = 1.0 / 4294967296.0;
    constexpr double twoToMinus16 = 1.0 / 65536.0;
    // Each call uses up exactly one word. For example, w = 0x80000000 gives 32768 / 65536 = 0.5,
    // and the largest w gives 1 - 2^-32.
    const std::uint32_t w = nextRandomWord(rng);
    // Both halves and their sum are exact, so this is w / 2^32 without rounding.
    return static_cast<double>(w & 0xFFFFu) * twoToMinus32 + static_cast<double>(w >> 16) * twoToMinus16;
}

}  // namespace clusmin
