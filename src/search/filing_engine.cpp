/*
 * Builds the two callbacks through which filing does engine work itself, each holding a workspace
 * that lives as long as the callback.
 */
#include "search/filing_engine.h"

#include <atomic>
#include <memory>
#include <span>

#include "analysis/fast_analysis.h"
#include "surface/workspace.h"
#include "search/probe.h"

namespace clusmin {

StationaryTest filingStationaryTest(const RunSettings& s, Executor& executor, std::ostream& console,
                                    long& degenerateGradients) {
    // The empty function makes filing throw if an untested end point arrives after all.
    if (!fastEngine(s.engine)) return {};
    // Copies of the returned function share this workspace, so they must not run at the same time.
    auto ws = std::make_shared<Workspace>(makeWorkspace(s.model));
    return [&s, &executor, &console, &degenerateGradients, ws](MINIMUM_TYPE& record, std::span<const double> endPoint) {
        ParallelFor spread;
        if (executor.filingParallelFor) {
            spread = [&](int count, const IndexTask& task) { executor.filingParallelFor(count, task, console); };
        }
        // Atomic because the spread tasks may count crossings from several threads; the plain
        // total is updated once, after the test returns.
        std::atomic<int> crossings{0};
        const bool minimum = stationaryTestFast(s.model, *ws, s.engine.hessianStep, endPoint, record, spread,
                                                crossings, s.hopping.hessian);
        degenerateGradients += crossings.load();
        return minimum;
    };
}

QuenchPolish filingPolish(const RunSettings& s) {
    if (!fastEngine(s.engine)) return {};
    auto ws = std::make_shared<Workspace>(makeWorkspace(s.model));
    return [&s, ws](ProbeResult& result) {
        const std::atomic<bool> never{false};
        polishQuench(s, *ws, result, never);
    };
}

}  // namespace clusmin
