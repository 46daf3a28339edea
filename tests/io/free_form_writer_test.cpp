/*
 * Pins the exact text that freeFormLine, writeFreeForm and freeFormReal produce, comparing whole
 * strings so that each blank counts. The line tests mix text, integers and reals in one list; the
 * others check single real fields, 24 characters wide, in fixed form, in exponent form and for
 * non-finite values.
 */
#include "io/free_form_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace clusmin {
namespace {

TEST(FreeFormWriter, LinesStartWithOneBlankAndSeparateTextFromNumbers) {
    EXPECT_EQ(freeFormLine({"too many iterations in TQLI"}), " too many iterations in TQLI");
    // An integer fills twelve places. Text after a number gets one separating blank, which with
    // the item's own leading blank makes two before MINIMUM_TYPE_NN.
    EXPECT_EQ(freeFormLine({"NN = ", 51, " MINIMUM_TYPE_NN = ", 50}),
              " NN =           51  MINIMUM_TYPE_NN =           50");
    EXPECT_EQ(freeFormLine({1, 1.5}), "            1   1.50000000000000     ");
    EXPECT_EQ(freeFormLine({"a", "b"}), " ab");
    EXPECT_EQ(freeFormLine({-3}), "           -3");
    EXPECT_EQ(freeFormLine({}), "");
}

TEST(FreeFormWriter, WriteEndsTheLine) {
    std::ostringstream out;
    // An empty list has no leading blank either, so only the newline is written.
    writeFreeForm(out, {});
    writeFreeForm(out, {2, "x"});
    EXPECT_EQ(out.str(), "\n            2 x\n");
}

// Expected fields are what a Fortran runtime prints for G24.15E3.
TEST(FreeFormWriter, RealsUseFixedFormBetweenTenthAndTenToTheFifteen) {
    struct Case {
        double value;
        const char* expected;
    };
    // The form follows the value rounded to 15 digits: 999999999999999.5 becomes 1E15 and takes
    // the exponent form, while 123456789012345.6 still fits with no decimals left. The mantissa
    // starts with 0., so -2.5e-200 prints E-199.
    const Case cases[] = {
        {0.0, "   0.00000000000000     "},
        {-0.0, "  -0.00000000000000     "},
        {1.5, "   1.50000000000000     "},
        {-1.5, "  -1.50000000000000     "},
        {0.1, "  0.100000000000000     "},
        {0.09999999999999999, "  0.100000000000000     "},  // rounds up into the fixed range
        {0.0999999999999, "  0.999999999999000E-001"},
        {3.141592653589793, "   3.14159265358979     "},
        {1234567890.1234565, "   1234567890.12346     "},
        {123456789012345.6, "   123456789012346.     "},
        {999999999999999.5, "  0.100000000000000E+016"},
        {1e15, "  0.100000000000000E+016"},
        {-2.5e-200, " -0.250000000000000E-199"},
        {9.094947017729282e-13, "  0.909494701772928E-012"},
        {1.7976931348623157e308, "  0.179769313486232E+309"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(freeFormReal(c.value), c.expected);
    }
}

TEST(FreeFormWriter, NonFiniteRealsAreRightAligned) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // Blanks fill the same 24 places: 21 + 3, 16 + 8 and 15 + 9.
    EXPECT_EQ(freeFormReal(std::numeric_limits<double>::quiet_NaN()), std::string(21, ' ') + "NaN");
    EXPECT_EQ(freeFormReal(inf), std::string(16, ' ') + "Infinity");
    EXPECT_EQ(freeFormReal(-inf), std::string(15, ' ') + "-Infinity");
}

}  // namespace
}  // namespace clusmin
