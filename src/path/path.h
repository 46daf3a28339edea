#pragma once

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "catalog/minimum_type.h"

namespace clusmin {

// Stationary points along a path, with the path coordinate of each point.
struct PathList {
    std::vector<MINIMUM_TYPE> points;   // capacity M
    std::vector<double> lengths;        // bohr, L(i) at index i - 1
    int count = 0;                      // points in the list
    int capacity = 0;                   // M, from path.ini
};

// An empty list with room for capacity points (none when capacity is below 1).
PathList makePathList(int capacity);

// L(1) = 0, L(i) = L(i-1) + distance of the configurations i and i-1 over atoms 1..atomCount.
void pathLengths(std::span<const MINIMUM_TYPE> points, int n, int atomCount, std::span<double> L);

// n xyz frames at equal steps of the path coordinate (the step cut to a whole number of
// bohr), each showing the stored point nearest to its sample; m is the last point.
void writePathFrames(std::ostream& out, int n, std::span<const MINIMUM_TYPE> points, int m,
                     std::span<const double> L, std::string_view symbol, int atomCount);

}  // namespace clusmin
