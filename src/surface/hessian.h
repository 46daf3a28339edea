#pragma once

#include "catalog/minimum_type.h"
#include "config/run_context.h"
#include "surface/parallel_for.h"

namespace clusmin {

inline constexpr double linearityFactor = 0.0010000000474974513;   // 0.001f widened

// Hessian of the surface at the workspace coordinates into ws.hessian (hartree/bohr^2).
// With parallelFor the displaced energies are evaluated side by side; the bits are the same.
void finiteDifferenceHessian(const RunSettings& s, Workspace& ws, bool& status,
                             const ParallelFor& parallelFor = {});
double hessianDiagonalElement(const RunSettings& s, Workspace& ws, int i, double twoE0);
double hessianOffDiagonalElement(const RunSettings& s, Workspace& ws, int i, int j, double twoE0);
// The Hessian's eigenvalues into record.HESS, by decreasing magnitude.
void hessianEigenvalues(const RunSettings& s, Workspace& ws, MINIMUM_TYPE& record, bool& status,
                        const ParallelFor& parallelFor = {});
// Orders HESS[0..count-1] by decreasing magnitude (ties: the later one first).
void orderByMagnitude(double* hess, int count);
// 1 minimum, 3 all vibrational eigenvalues negative, 2 one not positive, 0 otherwise.
int stationaryPointType(const MINIMUM_TYPE& record, int atomCount);
bool isMinimum(const MINIMUM_TYPE& record, int atomCount);

}  // namespace clusmin
