/*
 * Checks how parseRealToken and parseIntToken turn one token into a number and a status, each
 * against a table of tokens. Malformed text is told apart from well-formed numbers that do not fit
 * the type.
 */
#include "io/token_parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace clusmin {
namespace {

TEST(TokenParser, RealsInEveryWrittenForm) {
    struct Case {
        const char* token;
        TokenStatus status;
        double value;
    };
    // A sign after the mantissa is enough to start an exponent: 1.5-3 reads as 1.5e-3. Digits may
    // be absent on one side of the point but not on both.
    const Case cases[] = {
        {"1.5", TokenStatus::ok, 1.5},         {"-2", TokenStatus::ok, -2.0},
        {".5", TokenStatus::ok, 0.5},          {"5.", TokenStatus::ok, 5.0},
        {"1.0D-5", TokenStatus::ok, 1.0e-5},   {"1.0d+2", TokenStatus::ok, 100.0},
        {"1.5-3", TokenStatus::ok, 1.5e-3},    {"+2.5E1", TokenStatus::ok, 25.0},
        // Underflow is zero of the value's sign in both readers; overflow is no value.
        {"1.0E-400", TokenStatus::ok, 0.0},    {"-1.0D-400", TokenStatus::ok, -0.0},
        {"1.0E400", TokenStatus::outOfRange, 0.0},
        {"", TokenStatus::malformed, 0.0},     {".", TokenStatus::malformed, 0.0},
        {"1,5", TokenStatus::malformed, 0.0},  {"1.5e", TokenStatus::malformed, 0.0},
        {"e5", TokenStatus::malformed, 0.0},   {"nan", TokenStatus::malformed, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        // No case expects 7.0, so finding it afterwards shows that a failed parse left the output
        // alone.
        double value = 7.0;
        EXPECT_EQ(parseRealToken(c.token, value), c.status);
        if (c.status == TokenStatus::ok) {
            EXPECT_EQ(value, c.value);
            // 0.0 and -0.0 compare equal, so only the sign bit shows that -1.0D-400 became
            // negative zero.
            EXPECT_EQ(std::signbit(value), std::signbit(c.value));
        } else {
            EXPECT_EQ(value, 7.0);
        }
    }
}

TEST(TokenParser, IntegersAndTheirRange) {
    struct Case {
        const char* token;
        TokenStatus status;
        int value;
    };
    // 2147483648 is one past the largest int, and the twenty-digit token exceeds 64 bits too; both
    // must count as out of range, not as malformed.
    const Case cases[] = {
        {"42", TokenStatus::ok, 42},
        {"+7", TokenStatus::ok, 7},
        {"-2147483648", TokenStatus::ok, -2147483647 - 1},
        {"2147483648", TokenStatus::outOfRange, 0},
        {"99999999999999999999", TokenStatus::outOfRange, 0},
        {"1.0", TokenStatus::malformed, 0},
        {"++1", TokenStatus::malformed, 0},
        {"-", TokenStatus::malformed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        int value = 0;
        EXPECT_EQ(parseIntToken(c.token, value), c.status);
        if (c.status == TokenStatus::ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

}  // namespace
}  // namespace clusmin
