#pragma once

#include <ostream>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"

namespace clusmin {

// failed: the probe ended without an end point, nothing was filed.
enum class FilingOutcome { notMinimum, oldMinimum, newMinimum, catalogFull, failed };

// What filing reads and writes: the run's settings, its catalog and its console.
struct Filing {
    const RunSettings& settings;
    MinimumCatalog& catalog;
    std::ostream& console;
};

// Files an analysed end point of probe `probeNumber`: console outcome line, catalog update
// and, when writeFiles is set, the result files. A new minimum that finds the catalog full
// is not stored.
FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, bool writeFiles = true);

// Sorts the catalog and rewrites MINIMA.TXT, MINIMA.XYZ and the MIN_XXX.TXT files.
void writeResultFiles(const RunSettings& settings, MinimumCatalog& catalog);

}  // namespace clusmin
