#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "search/probe_job.h"
#include "surface/parallel_for.h"

namespace clusmin {

// How the filing loop sees whatever runs its jobs (threads, ranks). Jobs are submitted in
// number order; results may complete in any order.
struct Executor {
    std::function<void(ProbeJob job)> submit;
    // Result `number` once it is complete; waits at most `wait` for it.
    std::function<std::optional<ProbeResult>(int number, std::chrono::milliseconds wait)> awaitResult;
    // Console text that the running job `number` has written and nobody has taken yet.
    std::function<std::string(int number)> takeConsole;
    // Asks every running job to stop at its next evaluation, waits until none runs and
    // forgets every job; afterwards the executor takes new jobs. Once the run is interrupted
    // it returns without waiting: a job busy in a long analysis must not hold the process.
    std::function<void()> cancelAll;
    // Runs task for every index on the filing thread's own workspace, idle workers helping,
    // for work the filing itself needs (the stationary test of a new entry); diagnostic lines
    // go to console in index order. Empty: the executor offers no help.
    std::function<void(int count, const IndexTask& task, std::ostream& console)> filingParallelFor;
    int workerCount = 1;
};

}  // namespace clusmin
