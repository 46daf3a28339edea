#pragma once

#include <atomic>

#include "catalog/minimum_type.h"
#include "config/hopping_settings.h"
#include "config/model_settings.h"
#include "surface/workspace.h"
#include "surface/parallel_for.h"

namespace clusmin {

// A vibrational eigenvalue (hartree/bohr^2) must exceed this for a minimum. The softest
// modes of these clusters are near 1e-4; the difference Hessian is good to about 1e-9.
inline constexpr double minimumCurvature = 1.0e-6;
// In a field the turns across it are as stiff as the field makes them, growing with the square
// of a weak field (Xe3+ along 1e8 V/m: 7e-7), so there the floor is nearer the noise.
inline constexpr double fieldMinimumCurvature = 1.0e-8;

// The fast engine's analysis of the end point at the workspace coordinates into record:
// energy and charges from its own solver, the standard orientation as in analyzeEndPoint,
// and the Hessian by central differences (step h) of analytic gradients with the rigid-body
// modes projected out: the three translations and, without a field, the rotations (two for
// a linear geometry), with a field the rotation about the field axis (none for a geometry
// linear along it). A geometry is linear when its smallest principal moment is below
// linearityFactor times the middle one. The projected modes enter HESS as zeros. Gradients
// taken at a level crossing are added to crossings. Returns whether the point is a minimum:
// every vibrational eigenvalue above minimumCurvature, in a field above fieldMinimumCurvature.
bool analyzeEndPointFast(const ModelSettings& model, Workspace& ws, double h, MINIMUM_TYPE& record,
                         const ParallelFor& parallelFor, std::atomic<int>& crossings);

// The two halves of it. describeEndPointFast: energy, charges and standard orientation of the
// workspace coordinates into record; false when the level could not be solved.
// stationaryTestFast: HESS of record from the Hessian at the packed end point (the
// coordinates before orientation); whether it is a minimum. The test may run on any
// workspace and thread: its bits depend on the end point alone.
bool describeEndPointFast(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record);
// Central differences by default; forward ones take half the gradients (hopping.ini hessian)
// at an error of order h in the eigenvalues; the analytic Hessian takes one full solve and no
// gradients, and hands an end point within analyticHessianGap of a crossing to central
// differences.
bool stationaryTestFast(const ModelSettings& model, Workspace& ws, double h, std::span<const double> endPoint,
                        MINIMUM_TYPE& record, const ParallelFor& parallelFor, std::atomic<int>& crossings,
                        StationaryHessian method = StationaryHessian::central);

// Eigenvalues of the Hessian H (3N x 3N, symmetric) at the packed geometry v on the
// complement of the rigid-body modes, ascending, into values; returns their number
// (3N - 6, 3N - 5 for a linear geometry; in a field 3N - 4, 3N - 3 linear along x).
int vibrationalEigenvalues(const ModelSettings& model, std::span<const double> v, const RealMatrix& H,
                           std::span<double> values);

}  // namespace clusmin
