#pragma once

#include "catalog/minimum_type.h"
#include "config/model_settings.h"
#include "model/workspace.h"
#include "surface/parallel_for.h"

namespace clusmin {

// Analysis of an end point at the workspace coordinates into record: energy, charges,
// standard orientation, Hessian eigenvalues and, for a minimum, the atoms ordered by charge.
// Touches only its arguments, so end points of different probes can be analysed side by side.
// Returns whether the point is a minimum.
bool analyzeEndPoint(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record,
                     const ParallelFor& parallelFor = {});

}  // namespace clusmin
