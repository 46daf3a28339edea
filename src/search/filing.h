#pragma once

#include <functional>
#include <ostream>
#include <span>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"

namespace clusmin {

// failed: the probe ended without an end point, nothing was filed.
enum class FilingOutcome { notMinimum, oldMinimum, newMinimum, catalogFull, failed };

// The stationary test a worker left to the filing: fills record.HESS from the Hessian at the
// packed end point and returns whether it is a minimum. Runs on the filing thread.
using StationaryTest = std::function<bool(MINIMUM_TYPE& record, std::span<const double> endPoint)>;

// What filing reads and writes: the run's settings, its catalog and its console, and the
// test of end points whose stationary test is pending (none: no job defers it).
struct Filing {
    const RunSettings& settings;
    MinimumCatalog& catalog;
    std::ostream& console;
    const StationaryTest* pendingTest = nullptr;
};

// Files an analysed end point of probe `probeNumber`: console outcome line, catalog update
// and, when writeFiles is set, the result files. A new minimum that finds the catalog full
// is not stored.
// With a pendingEndPoint the stationary test has not been made: an end point the identity
// test matches to an entry is that minimum, any other one is tested (filing.pendingTest)
// before it is filed as new or reported as a saddle point.
FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, bool writeFiles = true, std::span<const double> pendingEndPoint = {});

// Sorts the catalog and rewrites MINIMA.TXT, MINIMA.XYZ and the MIN_XXX.TXT files.
void writeResultFiles(const RunSettings& settings, MinimumCatalog& catalog);

}  // namespace clusmin
