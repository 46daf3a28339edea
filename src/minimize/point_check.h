#pragma once

#include <functional>
#include <span>

namespace clusmin {

// A test of the current point of a minimization, made once per iteration: true ends it,
// unconverged. It only reads the point, so a minimization it never ends keeps every bit.
using PointCheck = std::function<bool(std::span<const double>)>;

}  // namespace clusmin
