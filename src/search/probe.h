#pragma once

#include <atomic>
#include <ostream>

#include "config/run_settings.h"
#include "model/workspace.h"
#include "search/probe_job.h"
#include "surface/parallel_for.h"

namespace clusmin {

// Runs one job on a worker's workspace: minimization (or, for a restart entry, the stored
// geometry as it is) and the analysis of the end point. The probe's console lines and the
// solvers' diagnostics go to `console`; operator pauses read ws.operatorInput. Returns early,
// unsuccessful, once `abandon` is raised. An input error or exhausted memory comes back as
// the result's error, so that a result is always plain data.
ProbeResult runProbe(const RunSettings& settings, Workspace& ws, const ParallelFor& parallelFor,
                     std::ostream& console, const ProbeJob& job, const std::atomic<bool>& abandon);

// The polish of a loose quench that its worker did not polish, as the worker would have made
// it (ProbeResult::polished and the fields after it).
void polishQuench(const RunSettings& settings, Workspace& ws, ProbeResult& result, const std::atomic<bool>& abandon);

}  // namespace clusmin
