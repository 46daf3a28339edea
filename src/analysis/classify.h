#pragma once

#include <istream>
#include <ostream>

#include "catalog/minimum_type.h"
#include "config/run_context.h"
#include "surface/parallel_for.h"

namespace clusmin {

enum class FilingOutcome { notMinimum, oldMinimum, newMinimum, catalogFull };

// Analysis of an end point at the workspace coordinates into record: energy, charges,
// standard orientation, Hessian eigenvalues and, for a minimum, the atoms ordered by charge.
// Touches only its arguments, so end points of different probes can be analysed side by side.
// Returns whether the point is a minimum.
bool analyzeEndPoint(const RunSettings& s, Workspace& ws, MINIMUM_TYPE& record, std::istream& operatorInput,
                     const ParallelFor& parallelFor = {});

// Files an analysed end point: console outcome line, catalog update and, when writeFiles is
// set, the result files. A new minimum that finds the catalog full is not stored.
FilingOutcome fileEndPoint(RunContext& ctx, const MINIMUM_TYPE& record, bool minimum, int initialFinds,
                           bool writeFiles = true);

// Both steps on ctx's workspace and working record.
FilingOutcome classifyEndPoint(RunContext& ctx, int initialFinds);

// Sorts the catalog and rewrites MINIMA.TXT, MINIMA.XYZ and the MIN_XXX.TXT files.
void writeResultFiles(RunContext& ctx);

}  // namespace clusmin
