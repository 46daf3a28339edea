#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/run_settings.h"
#include "mpi/mpi_link.h"
#include "parallel/thread_executor.h"
#include "search/executor.h"

namespace clusmin {

// Rank 0's executor: its own worker threads plus every other rank's. Jobs wait on rank 0
// until some rank has room, so a rank busy with a long probe is not handed more; a rank holds
// at most its thread count plus one, the one hiding the trip back for the next job. Every MPI
// call happens on the thread that runs the filing loop.
struct MpiExecutor {
    ThreadExecutor local;
    Executor localView;
    int rankCount = 1;
    int threadCount = 1;
    std::int64_t epoch = 0;           // raised by every cancel; older results are dropped
    std::deque<ProbeJob> waiting;     // submitted, on no rank yet
    std::vector<int> held;            // jobs on each rank, rank 0 included
    std::map<int, int> placed;        // job number -> rank running it
    std::vector<int> localRunning;    // jobs on rank 0's threads, not complete
    std::map<int, ProbeResult> done;  // complete, not yet awaited
    int nextRank = 0;                 // where the search for room starts, round robin
    const std::atomic<bool>* interrupt = nullptr;
    MpiLink link;

    MpiExecutor() = default;
    MpiExecutor(const MpiExecutor&) = delete;
    MpiExecutor& operator=(const MpiExecutor&) = delete;
};

// Starts rank 0's threads and sends every worker rank the settings files and the thread
// count. settings, interrupt and operatorInput must outlive the executor.
void startMpiExecutor(MpiExecutor& executor, const RunSettings& settings, const std::vector<std::string>& filesRead,
                      int threadCount, std::istream* operatorInput, const std::atomic<bool>& interrupt);

// The filing loop's view of it; valid while `executor` lives.
Executor mpiExecutor(MpiExecutor& executor);

}  // namespace clusmin
