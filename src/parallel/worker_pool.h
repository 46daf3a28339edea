#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/model_settings.h"
#include "surface/workspace.h"
#include "parallel/operator_input.h"
#include "surface/parallel_for.h"

namespace clusmin {

// What a worker thread owns: its workspace and a buffer for the diagnostic lines of
// evaluations it runs on behalf of others.
struct WorkerState {
    Workspace ws;
    std::ostringstream console;
    std::unique_ptr<OperatorInput> operatorInput;   // this worker's line-wise view of the operator
};

// A fixed set of worker threads, each with its own workspace. Whole probes are queued as
// normal tasks; the pieces of a gradient or Hessian split by parallelFor go first.
struct WorkerPool {
    std::vector<std::unique_ptr<WorkerState>> states;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void(WorkerState&)>> urgent;
    std::deque<std::function<void(WorkerState&)>> normal;
    bool stopping = false;
    std::mutex operatorInputLock;
    // Each worker makes its own workspace; startPool waits for all of them.
    int workspacesMade = 0;
    std::exception_ptr workspaceFailure;
    std::condition_variable workspacesReady;

    WorkerPool() = default;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    ~WorkerPool();
};

// Starts threadCount workers, each with a workspace for the model, and returns once every
// workspace is made (rethrowing what stopped a worker from making its own). With
// operatorInput, every worker reads its pauses from it a whole line at a time.
void startPool(WorkerPool& pool, const ModelSettings& model, int threadCount, std::istream* operatorInput);
void submit(WorkerPool& pool, std::function<void(WorkerState&)> task);

// Runs task for every index on the pool, the calling worker taking part. Diagnostic lines of
// the evaluations go to callerConsole in index order, as if they had run one after the other.
void parallelFor(WorkerPool& pool, WorkerState& caller, int count, const IndexTask& task,
                 std::ostream& callerConsole);

// A ParallelFor bound to one calling worker; empty (sequential) for a pool of one thread.
ParallelFor boundParallelFor(WorkerPool& pool, WorkerState& caller, std::ostream& callerConsole);

}  // namespace clusmin
