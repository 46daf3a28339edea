#pragma once

#include <string_view>

namespace clusmin {

enum class TokenStatus { ok, malformed, outOfRange };

// One value of a list-directed record, the token already cut out. The settings reader and
// the catalog reader both parse through these, so a token means the same in every file.
// Integers: optional sign, digits; outside the int range is outOfRange.
TokenStatus parseIntToken(std::string_view token, int& value);
// Reals: optional sign, digits with an optional point (at least one digit), an optional
// exponent written with E, e, D or d, or with a bare sign as in 1.5-3. A magnitude too small
// for a double reads as zero of its sign (as the Fortran runtimes read it); too large for a
// double is outOfRange.
TokenStatus parseRealToken(std::string_view token, double& value);

// Trailing blanks removed, for names held in fixed-length texts and for messages.
std::string_view withoutTrailingBlanks(std::string_view text);

}  // namespace clusmin
