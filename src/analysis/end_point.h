#pragma once

#include "catalog/minimum_type.h"
#include "config/model_settings.h"
#include "surface/workspace.h"
#include "surface/parallel_for.h"

namespace clusmin {

// The analysis of a minimizer's end point into the record the catalog files.

// The standard orientation of a record as filing keeps it: oriented, or in a field (where
// a rotated geometry has another energy) the found geometry centred, with the moments of an
// oriented copy.
void orientForFiling(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record);

// The workspace coordinates into the record's atom arrays.
void copyCoordinates(const ClusterState& cluster, MINIMUM_TYPE& record, int atomCount);

// Analysis of an end point at the workspace coordinates into record: energy, charges,
// standard orientation, Hessian eigenvalues and, for a minimum, the atoms ordered by charge.
// Touches only its arguments, so end points of different probes can be analysed side by side.
// Returns whether the point is a minimum.
bool analyzeEndPoint(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record,
                     const ParallelFor& parallelFor = {});

}  // namespace clusmin
