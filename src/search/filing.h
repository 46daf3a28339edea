#pragma once

#include <functional>
#include <ostream>
#include <span>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"
#include "search/probe_job.h"

namespace clusmin {

// failed: the probe ended without an end point, nothing was filed.
// aboveWindow: a loose quench above its job's fileCeiling, recorded but not filed.
enum class FilingOutcome { notMinimum, oldMinimum, newMinimum, catalogFull, failed, aboveWindow };

// The stationary test a worker left to the filing: fills record.HESS from the Hessian at the
// packed end point and returns whether it is a minimum. Runs on the filing thread.
using StationaryTest = std::function<bool(MINIMUM_TYPE& record, std::span<const double> endPoint)>;
// The polish of a loose quench the worker did not polish (ProbeResult::polished false):
// fills the result's polished fields as the worker would have.
using QuenchPolish = std::function<void(ProbeResult& result)>;

// What filing reads and writes: the run's settings, its catalog and its console, and the
// work it does itself for quenches whose worker left it (none: no job leaves any).
struct Filing {
    const RunSettings& settings;
    MinimumCatalog& catalog;
    std::ostream& console;
    const StationaryTest* pendingTest = nullptr;
    const QuenchPolish* polish = nullptr;
};

// The number (1-based) of the first entry the identity test finds the same as `found`, 0 for
// none. Comparing permutes the atoms of entries, as the identity test does; with a copy of
// the entries (a worker's snapshot) nothing of the catalog changes.
int matchingEntry(const RunSettings& settings, const MINIMUM_TYPE& found, std::span<MINIMUM_TYPE> entries);

// Files an analysed end point of probe `probeNumber`: console outcome line and catalog
// update; the caller writes the result files. A new minimum that finds the catalog full is
// not stored.
// With a pendingEndPoint the stationary test has not been made: an end point the identity
// test matches to an entry is that minimum, any other one is tested (filing.pendingTest)
// before it is filed as new or reported as a saddle point.
FilingOutcome fileEndPoint(const Filing& filing, int probeNumber, const MINIMUM_TYPE& record, bool minimum,
                           int initialFinds, std::span<const double> pendingEndPoint = {});

// Files a loose quench (ProbeResult::loose): its loose end point is the entry the identity
// test matches, else it is polished (by the worker or here) and filed as fileEndPoint files
// a pending end point. result.record becomes the minimum the quench is: the matched entry or
// the polished end point.
FilingOutcome fileQuench(const Filing& filing, ProbeResult& result);

// The run's result files in its folder, from its settings: sorts the catalog and rewrites
// MINIMA.TXT, MINIMA.XYZ and the MIN_XXX.TXT files (catalog/result_files writes them).
void writeRunResultFiles(const RunSettings& settings, MinimumCatalog& catalog);

}  // namespace clusmin
