#pragma once

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace clusmin {

// One item of a free-form (list-directed) line.
using FreeItem = std::variant<int, double, std::string_view>;

// The line without its line end: a leading blank, integers as I12, doubles as G24.15E3,
// texts as written with one separating blank when they follow a number.
// No items gives an empty line.
std::string freeFormLine(std::initializer_list<FreeItem> items);

// Writes freeFormLine(items) and a line end.
void writeFreeForm(std::ostream& out, std::initializer_list<FreeItem> items);

// The 24-column general field of a double in a free-form line.
std::string freeFormReal(double value);

}  // namespace clusmin
