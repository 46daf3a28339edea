#pragma once

#include <span>

#include "config/model_settings.h"
#include "surface/workspace.h"
#include "surface/parallel_for.h"

namespace clusmin {

inline constexpr double hessianStep = 1.0e-5;   // bohr, central differences

// Hessian of the surface at the workspace coordinates into ws.hessian (hartree/bohr^2).
// With parallelFor the displaced energies are evaluated side by side; the bits are the same.
void finiteDifferenceHessian(const ModelSettings& model, Workspace& ws, const ParallelFor& parallelFor = {});
double hessianDiagonalElement(const ModelSettings& model, Workspace& ws, int i, double twoE0);
double hessianOffDiagonalElement(const ModelSettings& model, Workspace& ws, int i, int j, double twoE0);
// The 3N eigenvalues of that Hessian into values, in the order QL leaves them.
void hessianEigenvalues(const ModelSettings& model, Workspace& ws, std::span<double> values,
                        const ParallelFor& parallelFor = {});

}  // namespace clusmin
