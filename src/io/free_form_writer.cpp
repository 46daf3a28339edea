/*
 * Builds one output line from a list of items and sends it to a stream. Doubles pass through
 * freeFormReal, which picks a fixed or exponent field of equal width so columns line up whichever
 * form is used.
 */
#include "io/free_form_writer.h"

#include "io/fixed_field_writer.h"

#include <cmath>
#include <string>

namespace clusmin {

namespace {

constexpr int realWidth = 24;
constexpr int significantDigits = 15;
constexpr int exponentDigits = 3;
// The fixed form leaves the columns of the exponent blank.
constexpr int exponentColumns = exponentDigits + 2;

}  // namespace

std::string freeFormReal(double value) {
    if (std::isnan(value)) return blanks(realWidth - 3) + "NaN";
    if (std::isinf(value)) return value < 0.0 ? blanks(realWidth - 9) + "-Infinity" : blanks(realWidth - 8) + "Infinity";
    int fixedWidth = realWidth - exponentColumns;
    // Zero has no decimal exponent to choose by, so it gets its own fixed form with 14 decimals.
    if (value == 0.0) return fieldF(value, fixedWidth, significantDigits - 1) + blanks(exponentColumns);
    // Choose the form from the value rounded to the printed digits, so that 0.0999...95
    // prints as 0.100000000000000 and not in exponent form.
    int k = roundedDecimalExponent(value, significantDigits);
    // For 123.456, k is 3, giving 12 decimals in 19 columns plus five blanks; 0.05 has k = -1 and
    // takes the exponent form.
    if (k >= 0 && k <= significantDigits)
        return fieldF(value, fixedWidth, significantDigits - k) + blanks(exponentColumns);
    return fieldE(value, realWidth, significantDigits, exponentDigits);
}

std::string freeFormLine(std::initializer_list<FreeItem> items) {
    std::string line;
    // Returns before the leading blank is added.
    if (items.size() == 0) return line;
    line += ' ';
    bool afterNumber = false;
    for (const FreeItem& item : items) {
        if (const int* i = std::get_if<int>(&item)) {
            line += fieldI(*i, 12);
            afterNumber = true;
        } else if (const double* x = std::get_if<double>(&item)) {
            line += freeFormReal(*x);
            afterNumber = true;
        } else {
            // Neighbouring texts run together, as no blank goes between them.
            if (afterNumber) line += ' ';
            line += std::get<std::string_view>(item);
            afterNumber = false;
        }
    }
    return line;
}

void writeFreeForm(std::ostream& out, std::initializer_list<FreeItem> items) { out << freeFormLine(items) << '\n'; }

}  // namespace clusmin
