/*
 * Converts already isolated tokens to numbers without locale or stream state. Both parsers check
 * the whole token by hand, keep the sign apart from the magnitude and write value only when they
 * return ok, so a caller's variable survives a failure. Reals are first rewritten into a spelling
 * that from_chars accepts.
 */
#include "io/token_parser.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

namespace clusmin {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t skipDigits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    return pos;
}

}  // namespace

TokenStatus parseIntToken(std::string_view token, int& value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) negative = token[pos++] == '-';
    // A lone sign, an empty token or any character after the digits is malformed.
    if (pos == token.size() || skipDigits(token, pos) != token.size()) return TokenStatus::malformed;
    long long magnitude = 0;
    for (; pos < token.size(); ++pos) {
        magnitude = magnitude * 10 + (token[pos] - '0');
        // Testing at each digit keeps long tokens from overflowing magnitude. The limit is
        // 2147483648 for a 32-bit int, one above the maximum, so that the most negative value
        // passes; the positive one is rejected below.
        if (magnitude > static_cast<long long>(std::numeric_limits<int>::max()) + 1) return TokenStatus::outOfRange;
    }
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int>::max()) return TokenStatus::outOfRange;
    value = static_cast<int>(signedValue);
    return TokenStatus::ok;
}

TokenStatus parseRealToken(std::string_view token, double& value) {
    std::string normalized;
    std::size_t pos = 0;
    bool negative = false;
    if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) negative = token[pos++] == '-';
    const std::size_t mantissaStart = pos;
    pos = skipDigits(token, pos);
    const std::size_t integerDigits = pos - mantissaStart;
    std::size_t fractionDigits = 0;
    if (pos < token.size() && token[pos] == '.') {
        const std::size_t fractionStart = ++pos;
        pos = skipDigits(token, pos);
        fractionDigits = pos - fractionStart;
    }
    // Accepts "5." and ".5" but not a point alone.
    if (integerDigits + fractionDigits == 0) return TokenStatus::malformed;
    normalized.assign(token.substr(mantissaStart, pos - mantissaStart));
    if (pos < token.size()) {
        const char marker = token[pos];
        if (marker == 'E' || marker == 'e' || marker == 'D' || marker == 'd') {
            ++pos;
        } else if (marker != '+' && marker != '-') {
            return TokenStatus::malformed;
        }
        // A bare sign also starts an exponent, so 1.5-3 becomes 1.5e-3 and 2D4 becomes 2e4.
        normalized += 'e';
        if (pos < token.size() && (token[pos] == '+' || token[pos] == '-')) normalized += token[pos++];
        const std::size_t exponentStart = pos;
        pos = skipDigits(token, pos);
        if (pos == exponentStart || pos != token.size()) return TokenStatus::malformed;
        normalized.append(token.substr(exponentStart));
    }
    double magnitude = 0.0;
    const char* first = normalized.data();
    const char* last = first + normalized.size();
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    // Comes before the range test because from_chars also reports the end of the matched text when
    // the result is out of range.
    if (end != last) return TokenStatus::malformed;
    if (error == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is not a usable value. strtod tells
        // the two apart (it returns a finite value on underflow).
        if (!std::isfinite(std::strtod(normalized.c_str(), nullptr))) return TokenStatus::outOfRange;
        // Thus 1e-400 gives zero and 1e400 is outOfRange; the sign applied below turns -1e-400
        // into negative zero.
        magnitude = 0.0;
    } else if (error != std::errc() || !std::isfinite(magnitude)) {
        return TokenStatus::outOfRange;
    }
    value = negative ? -magnitude : magnitude;
    return TokenStatus::ok;
}

// Strips spaces only, not tabs. The result points into the caller's text, and is empty when
// nothing but spaces is there.
std::string_view withoutTrailingBlanks(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace clusmin
