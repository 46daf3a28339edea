#include "io/fixed_field_writer.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

namespace clusmin {

namespace {

// Rounding is the C library's: correct rounding of the exact binary value, exact ties to
// even. This is what the Fortran runtimes do by default (ROUND mode "processor defined"
// means round to nearest, ties to even, in gfortran and ifort alike), e.g. F5.2 of 0.125
// is " 0.12" and F4.1 of 0.25 is " 0.2".
std::string printed(const char* format, int precision, double value) {
    int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, precision, value);
    return text;
}

// |value| rounded to `count` significant digits: digits d1..dcount and the exponent X
// with |value| ~ d1.d2d3... x 10^X. Zero gives zeros and X = 0.
struct Significant {
    std::string digits;
    int exponent = 0;
};

Significant roundSignificant(double magnitude, int count) {
    assert(count >= 1);
    std::string text = printed("%.*e", count - 1, magnitude);
    std::size_t e = text.find('e');
    Significant result;
    result.digits = text.substr(0, 1) + (count > 1 ? text.substr(2, e - 2) : std::string());
    result.exponent = std::stoi(text.substr(e + 1));
    return result;
}

// |value| rounded to `decimals` places: the integer digits without leading zeros
// (empty when the integer part is zero) and exactly `decimals` fraction digits.
struct Fixed {
    std::string integer;
    std::string fraction;
};

Fixed roundFixed(double magnitude, int decimals) {
    std::string text = printed("%.*f", decimals, magnitude);
    std::size_t point = text.find('.');
    Fixed result;
    result.integer = text.substr(0, point);
    if (point != std::string::npos) result.fraction = text.substr(point + 1);
    if (result.integer == "0") result.integer.clear();
    return result;
}

std::string asterisks(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string rightAligned(const std::string& text, int w) {
    if (static_cast<int>(text.size()) > w) return asterisks(w);
    return blanks(w - static_cast<int>(text.size())) + text;
}

// NaN and infinities as the Fortran runtime writes them in a real field.
std::string nonFinite(double value, int w) {
    if (std::isnan(value)) return rightAligned("NaN", w);
    bool negative = value < 0.0;
    if (w >= (negative ? 9 : 8)) return rightAligned(negative ? "-Infinity" : "Infinity", w);
    return rightAligned(negative ? "-Inf" : "Inf", w);
}

// E+dd for two-digit exponents, +ddd without the letter for three digits; empty when
// the exponent does not fit.
std::string exponentPart(int exponent) {
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude > 999) return {};
    std::string digits = std::to_string(magnitude);
    char sign = exponent < 0 ? '-' : '+';
    if (magnitude <= 99) return std::string("E") + sign + (magnitude < 10 ? "0" : "") + digits;
    return std::string(1, sign) + digits;
}

// Sign, mantissa and exponent right-aligned in w columns; `optionalZero` goes in front of
// the mantissa only when there is room for it.
std::string exponentField(bool negative, const std::string& optionalZero, const std::string& mantissa,
                          const std::string& exponent, int w) {
    if (exponent.empty()) return asterisks(w);
    std::string text = (negative ? "-" : "") + mantissa + exponent;
    if (static_cast<int>(text.size() + optionalZero.size()) <= w)
        text = (negative ? "-" : "") + optionalZero + mantissa + exponent;
    return rightAligned(text, w);
}

}  // namespace

std::string fieldI(long long value, int w) { return fieldI(value, w, 1); }

std::string fieldI(long long value, int w, int m) {
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    std::string digits = (magnitude == 0 && m == 0) ? std::string() : std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
    return rightAligned((value < 0 ? "-" : "") + digits, w);
}

std::string fieldF(double value, int w, int d) {
    if (!std::isfinite(value)) return nonFinite(value, w);
    Fixed rounded = roundFixed(std::fabs(value), d);
    std::string sign = std::signbit(value) ? "-" : "";
    std::string text = sign + rounded.integer + "." + rounded.fraction;
    // The zero before the point is optional, except that a field needs at least one digit.
    if (rounded.integer.empty() && (d == 0 || static_cast<int>(text.size()) < w))
        text = sign + "0." + rounded.fraction;
    return rightAligned(text, w);
}

std::string fieldE(double value, int w, int d) {
    if (!std::isfinite(value)) return nonFinite(value, w);
    if (d < 1) return asterisks(w);
    Significant rounded = roundSignificant(std::fabs(value), d);
    int exponent = value == 0.0 ? 0 : rounded.exponent + 1;
    return exponentField(std::signbit(value), "0", "." + rounded.digits, exponentPart(exponent), w);
}

std::string fieldE(double value, int w, int d, int e) {
    if (!std::isfinite(value)) return nonFinite(value, w);
    if (d < 1 || e < 1) return asterisks(w);
    Significant rounded = roundSignificant(std::fabs(value), d);
    int exponent = value == 0.0 ? 0 : rounded.exponent + 1;
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) > e) return asterisks(w);
    std::string exponentText = std::string("E") + (exponent < 0 ? '-' : '+') +
                               std::string(static_cast<std::size_t>(e) - digits.size(), '0') + digits;
    return exponentField(std::signbit(value), "0", "." + rounded.digits, exponentText, w);
}

std::string fieldES(double value, int w, int d) {
    if (!std::isfinite(value)) return nonFinite(value, w);
    if (d < 0) return asterisks(w);
    Significant rounded = roundSignificant(std::fabs(value), d + 1);
    std::string mantissa = rounded.digits.substr(0, 1) + "." + rounded.digits.substr(1);
    return exponentField(std::signbit(value), "", mantissa, exponentPart(rounded.exponent), w);
}

std::string fieldA(std::string_view text, int w) {
    if (w <= 0) return {};
    if (text.size() >= static_cast<std::size_t>(w)) return std::string(text.substr(0, static_cast<std::size_t>(w)));
    return blanks(w - static_cast<int>(text.size())) + std::string(text);
}

int roundedDecimalExponent(double value, int digits) {
    if (value == 0.0 || !std::isfinite(value)) return 0;
    return roundSignificant(std::fabs(value), digits).exponent + 1;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }

void writeRepeated(std::ostream& out, std::span<const double> values, int perLine,
                   std::string (*format)(double), std::string_view trailing) {
    assert(perLine >= 1);
    std::size_t onLine = 0;
    for (double value : values) {
        out << format(value) << trailing;
        if (++onLine == static_cast<std::size_t>(perLine)) {
            out << '\n';
            onLine = 0;
        }
    }
    if (onLine != 0) out << '\n';
}

}  // namespace clusmin
