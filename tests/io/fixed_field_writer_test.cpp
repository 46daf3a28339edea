/*
 * Checks functions that turn a number or text into a field of fixed width, comparing the returned
 * string character for character, blanks included. The real formats run through tables of cases
 * with expectAll, while integers and texts are compared directly. Together the cases fix the rules
 * for alignment, the optional leading zero, rounding, signs and fields that are too narrow. The
 * final test passes such a formatter to writeRepeated, which spreads a list over lines.
 */
#include "io/fixed_field_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace clusmin {
namespace {

// Expected fields are what a Fortran runtime prints for the same edit descriptor.
struct RealCase {
    // In the tables below the expected text is as long as the first of the two integers, padding
    // included, so a missing blank counts as a failure.
    double value;
    int w, d;
    const char* expected;
};

// The pointer type has exactly three parameters. Default arguments are not part of a function's
// type, so fieldE, also called with four arguments below, needs a separate overload with three.
void expectAll(std::string (*field)(double, int, int), const std::vector<RealCase>& cases) {
    for (const RealCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in " << c.w << "." << c.d);
        EXPECT_EQ(field(c.value, c.w, c.d), c.expected);
    }
}

TEST(FixedFieldWriter, ExponentFormHasLeadingZeroAndTwoDigitExponent) {
    // The digits start right after the point, so 123.456 becomes 0.123456 with exponent +03. In
    // width 9, the sign, point, three digits and four exponent characters of -1.5 fill the field,
    // so the zero before the point is given up.
    expectAll(fieldE, {
        {1.5, 20, 12, "  0.150000000000E+01"},
        {-1.5, 20, 12, " -0.150000000000E+01"},
        {123.456, 20, 12, "  0.123456000000E+03"},
        {0.0, 20, 12, "  0.000000000000E+00"},
        {-0.0, 20, 12, " -0.000000000000E+00"},
        {0.9999999999995, 20, 12, "  0.999999999999E+00"},  // binary value lies just below the tie
        {3.141592653589793, 26, 17, "   0.31415926535897931E+01"},
        {-31415926535.897930, 26, 17, "  -0.31415926535897930E+11"},
        {2.5, 26, 17, "   0.25000000000000000E+01"},
        {6.985137192, 18, 8, "    0.69851372E+01"},
        {-7.0000000050000001e-3, 18, 8, "   -0.70000000E-02"},
        {1.2345678949999999, 18, 8, "    0.12345679E+01"},
        // No room for the optional zero.
        {-1.5, 9, 3, "-.150E+01"},
        {-0.125, 9, 3, "-.125E+00"},
    });
}

TEST(FixedFieldWriter, ExponentBeyondTwoDigitsDropsTheLetter) {
    // The exponent part keeps its four characters: +101 takes the place of E and two digits.
    // 1e-100 still has its letter, because written as 0.1 its exponent is only -99.
    expectAll(fieldE, {
        {1e-100, 20, 12, "  0.100000000000E-99"},
        {9.99999999999995e99, 20, 12, "  0.100000000000+101"},  // rounding carries into the exponent
        {1e300, 26, 17, "   0.10000000000000001+301"},
        {1.7976931348623157e308, 12, 4, "  0.1798+309"},
        {4.9406564584124654e-324, 12, 4, "  0.4941-323"},
    });
}

TEST(FixedFieldWriter, ExponentFormWithExponentDigitsKeepsTheLetter) {
    EXPECT_EQ(fieldE(1.5, 24, 15, 3), "  0.150000000000000E+001");
    EXPECT_EQ(fieldE(-2.5e-200, 24, 15, 3), " -0.250000000000000E-199");
    // The value is 0.1E+101, and 101 does not fit the two requested exponent digits. Here the
    // field fills with asterisks instead of dropping the letter.
    EXPECT_EQ(fieldE(1e100, 6, 1, 2), "******");
}

TEST(FixedFieldWriter, ScientificFormHasOneNonZeroDigitBeforeThePoint) {
    // Rounding can carry into the exponent, as when 9.99995 becomes 1.0000E+01. Zero is the
    // exception to the non-zero first digit.
    expectAll(fieldES, {
        {1234.5, 12, 4, "  1.2345E+03"},
        {-0.000987654, 12, 4, " -9.8765E-04"},
        {9.99995, 12, 4, "  1.0000E+01"},
        {1e-150, 12, 4, "  1.0000-150"},
        {0.0, 10, 2, "  0.00E+00"},
    });
}

TEST(FixedFieldWriter, FixedFormRoundsAndPlacesTheZeroWhenThereIsRoom) {
    // The zero before the point goes only when the width requires it, as 0.5 in widths 4 and 5
    // shows. With no decimals it stays, since the field would otherwise hold no digit.
    expectAll(fieldF, {
        {12.3456789, 10, 6, " 12.345679"},
        {100.0, 10, 6, "100.000000"},
        {-99.9999994, 10, 6, "-99.999999"},
        {0.01234567895, 12, 8, "  0.01234568"},
        {-1.0 / 3.0, 12, 8, " -0.33333333"},
        {999.123456785, 12, 8, "999.12345679"},
        {0.375, 18, 2, "              0.38"},
        {-2.675, 18, 2, "             -2.67"},  // the double lies below 2.675
        {0.5, 4, 3, ".500"},
        {0.5, 5, 3, "0.500"},
        {-0.5, 5, 3, "-.500"},
        {0.4, 3, 0, " 0."},
        {-0.4, 3, 0, "-0."},
    });
}

TEST(FixedFieldWriter, ExactTiesRoundToEven) {
    // These values are exact in binary, so they are true ties: 0.25 goes down to 0.2 and 0.75 up
    // to 0.8, each time to the even digit.
    expectAll(fieldF, {
        {0.125, 18, 2, "              0.12"},
        {0.0625, 5, 3, "0.062"},
        {12.5, 3, 0, "12."},
        {0.25, 4, 1, " 0.2"},
        {0.75, 4, 1, " 0.8"},
    });
    EXPECT_EQ(fieldE(0.125, 10, 2), "  0.12E+00");
    EXPECT_EQ(fieldES(2.5, 8, 0), "  2.E+00");
}

TEST(FixedFieldWriter, NegativeValuesRoundingToZeroKeepTheirSign) {
    // The sign is that of the value before rounding, so -0.0001 prints as -0.000.
    expectAll(fieldF, {
        {-0.0000004, 10, 6, " -0.000000"},
        {-0.0, 10, 6, " -0.000000"},
        {-0.0001, 6, 3, "-0.000"},
    });
}

TEST(FixedFieldWriter, OverflowFillsWithAsterisks) {
    // The width is judged after rounding: 0.9996 becomes 1.000, whose leading 1 cannot be dropped,
    // and needs five characters. For -0.5 even the shortest form, -.500, needs five.
    expectAll(fieldF, {
        {999.9999996, 10, 6, "**********"},  // rounds up to 1000.000000
        {1e15 + 0.5, 18, 2, "******************"},
        {-999.1, 12, 8, "************"},
        {-0.5, 4, 3, "****"},
        {0.9996, 4, 3, "****"},
    });
    expectAll(fieldE, {
        {1.5, 6, 2, "******"},
        {1.5, 5, 3, "*****"},
    });
    EXPECT_EQ(fieldI(12345, 4), "****");
    EXPECT_EQ(fieldI(-1000, 4), "****");
    EXPECT_EQ(fieldI(1000, 3, 3), "***");
}

TEST(FixedFieldWriter, NonFiniteValuesAreSpelledOut) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(fieldF(inf, 10, 3), "  Infinity");
    EXPECT_EQ(fieldF(-inf, 10, 3), " -Infinity");
    // The long spelling with its sign takes nine characters, so in width 6 the short one is used.
    EXPECT_EQ(fieldE(-inf, 6, 2), "  -Inf");
    EXPECT_EQ(fieldE(std::numeric_limits<double>::quiet_NaN(), 8, 2), "     NaN");
}

TEST(FixedFieldWriter, IntegersAreRightAlignedWithOptionalMinimumDigits) {
    struct Case {
        long long value;
        int w, m;
        const char* expected;
    };
    // The sign comes on top of the minimum digits, so -7 with three digits needs four characters
    // and overflows width 3. Zero with a minimum of zero digits prints as blanks. The smallest
    // long long fills all 20 characters and has no positive counterpart in its type.
    const Case cases[] = {
        {-999, 4, 1, "-999"}, {0, 4, 1, "   0"},  {9999, 4, 1, "9999"}, {7, 3, 3, "007"},
        {42, 3, 3, "042"},    {-7, 3, 3, "***"},  {-12, 6, 4, " -0012"}, {0, 4, 0, "    "},
        {5, 4, 0, "   5"},
        {std::numeric_limits<long long>::min(), 20, 1, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(fieldI(c.value, c.w, c.m), c.expected);
    }
    EXPECT_EQ(fieldI(51, 12), "          51");
}

TEST(FixedFieldWriter, TextIsRightAlignedOrCut) {
    EXPECT_EQ(fieldA("Xe", 2), "Xe");
    EXPECT_EQ(fieldA("X", 2), " X");
    // A text that is too long keeps its beginning.
    EXPECT_EQ(fieldA("Krypton", 2), "Kr");
    EXPECT_EQ(fieldA("", 3), "   ");
    EXPECT_EQ(blanks(3), "   ");
    EXPECT_EQ(blanks(0), "");
}

// Fixes width and decimals, because writeRepeated calls its formatter with the value alone.
std::string e20(double value) { return fieldE(value, 20, 12); }

TEST(FixedFieldWriter, RepeatedGroupStartsNewLines) {
    const double values[] = {1.0, 2.0, 3.0, 4.0, 5.0, -6.0};
    std::ostringstream out;
    // Six values at four per line give lines of four and two. The separator follows each field,
    // the last on a line included, hence the blank before each line break.
    writeRepeated(out, values, 4, e20, " ");
    EXPECT_EQ(out.str(),
              "  0.100000000000E+01   0.200000000000E+01   0.300000000000E+01   0.400000000000E+01 \n"
              "  0.500000000000E+01  -0.600000000000E+01 \n");

    std::ostringstream full;
    // Exactly one full line must end with a single line break and no empty line after it.
    writeRepeated(full, std::span(values, 4), 4, e20, "");
    EXPECT_EQ(full.str(), "  0.100000000000E+01  0.200000000000E+01  0.300000000000E+01  0.400000000000E+01\n");

    std::ostringstream none;
    // An empty list writes nothing, not even a line break.
    writeRepeated(none, {}, 4, e20, " ");
    EXPECT_EQ(none.str(), "");
}

}  // namespace
}  // namespace clusmin
