#pragma once

#include <atomic>
#include <ostream>
#include <vector>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"
#include "surface/workspace.h"
#include "search/probe_job.h"
#include "surface/parallel_for.h"

namespace clusmin {

// The engine of a run, bound once from engine.ini: the exact one (finite differences of the
// full solve) or the fast one (analytic forces, L-BFGS). Gradients the fast engine takes by
// differences at a level crossing add to `crossings`.
struct Engine {
    // Relaxes v in place to the run's criterion, its lines on console; whether it ran to its end.
    bool (*relax)(const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, std::ostream& console,
                  std::vector<double>& v, const std::atomic<bool>& abandon, std::atomic<int>& crossings) = nullptr;
    // The stationary test and description of the end point at ws.cluster; whether it is a minimum.
    bool (*analyse)(const RunSettings& s, Workspace& ws, const ParallelFor& parallelFor, MINIMUM_TYPE& record,
                    std::atomic<int>& crossings) = nullptr;
    // The end point at ws.cluster described without its stationary test, which the filing then
    // makes (ProbeJob::deferStationaryTest); null when the engine always tests its end points.
    bool (*describe)(const ModelSettings& model, Workspace& ws, MINIMUM_TYPE& record) = nullptr;
};

Engine bindEngine(const RunSettings& settings);

// Runs one job on a worker's workspace: minimization (or, for a restart entry, the stored
// geometry as it is) and the analysis of the end point. The probe's console lines and the
// solvers' diagnostics go to `console`; operator pauses read ws.operatorInput. Returns early,
// unsuccessful, once `abandon` is raised. An input error or exhausted memory comes back as
// the result's error, so that a result is always plain data.
ProbeResult runProbe(const RunSettings& settings, const Engine& engine, Workspace& ws, const ParallelFor& parallelFor,
                     std::ostream& console, const ProbeJob& job, const std::atomic<bool>& abandon);

// The polish of a loose quench that its worker did not polish, as the worker would have made
// it (ProbeResult::polished and the fields after it).
void polishQuench(const RunSettings& settings, Workspace& ws, ProbeResult& result, const std::atomic<bool>& abandon);

}  // namespace clusmin
