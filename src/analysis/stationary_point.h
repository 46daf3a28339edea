#pragma once

#include "catalog/minimum_type.h"

namespace clusmin {

inline constexpr double linearityFactor = 0.0010000000474974513;   // 0.001f widened

// Orders HESS[0..count-1] by decreasing magnitude (ties: the later one first).
void orderByMagnitude(double* hess, int count);

// From the record's moments and its HESS (decreasing magnitude): 1 minimum, 3 all
// vibrational eigenvalues negative, 2 one not positive, 0 otherwise. The 5 or 6 smallest
// magnitudes are the rigid-body modes; the largest of them is the noise level.
int stationaryPointType(const MINIMUM_TYPE& record, int atomCount);
bool isMinimum(const MINIMUM_TYPE& record, int atomCount);

}  // namespace clusmin
