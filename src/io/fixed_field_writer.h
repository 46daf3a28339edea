#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace clusmin {

// One function per Fortran edit descriptor; each returns exactly w characters,
// or w asterisks when the value does not fit. Reals are rounded correctly from their
// exact binary value, exact ties to even (the Fortran runtimes' default rounding mode).
// Negative values, negative zero included, carry a minus sign; NaN and infinities print
// as NaN, Inf or Infinity, right-aligned.
std::string fieldI(long long value, int w);          // Iw
std::string fieldI(long long value, int w, int m);   // Iw.m
std::string fieldF(double value, int w, int d);      // Fw.d
std::string fieldE(double value, int w, int d);      // Ew.d  (0.ddddE+xx)
std::string fieldE(double value, int w, int d, int e);  // Ew.dEe (0.ddddE+xxx with e exponent digits)
std::string fieldES(double value, int w, int d);     // ESw.d (d.ddddE+xx)
std::string fieldA(std::string_view text, int w);    // Aw
std::string blanks(int n);                           // nX

// The k with 10^(k-1) <= |value| < 10^k after rounding |value| to `digits` significant
// digits (half away from zero); 0 for zero. Chooses between the fixed and exponent forms
// of a general field.
int roundedDecimalExponent(double value, int digits);

// A repeated group such as 4(E20.12,1X): perLine values per line, each formatted by
// format and followed by trailing, lines ended with '\n'.
void writeRepeated(std::ostream& out, std::span<const double> values, int perLine,
                   std::string (*format)(double), std::string_view trailing);

}  // namespace clusmin
