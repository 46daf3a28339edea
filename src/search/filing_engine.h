#pragma once

#include <ostream>

#include "config/run_settings.h"
#include "search/executor.h"
#include "search/filing.h"

namespace clusmin {

// The engine work the filing thread makes itself, each on a workspace of its own; empty
// without the fast engine, whose workers leave nothing to the filing.

// The stationary test of an end point whose worker left it to the filing: the columns of
// the Hessian spread over the executor's idle workers, their diagnostics on `console`.
// Gradients taken by differences at a crossing add to degenerateGradients.
StationaryTest filingStationaryTest(const RunSettings& s, Executor& executor, std::ostream& console,
                                    long& degenerateGradients);

// The polish of a loose quench whose worker did not polish it (a rank without the catalog).
QuenchPolish filingPolish(const RunSettings& s);

}  // namespace clusmin
