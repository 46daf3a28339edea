#pragma once

#include <atomic>
#include <condition_variable>
#include <istream>
#include <map>
#include <memory>
#include <mutex>

#include "config/run_settings.h"
#include "parallel/shared_text.h"
#include "parallel/worker_pool.h"
#include "search/executor.h"
#include "search/probe.h"

namespace clusmin {

// Whole probes on a pool of worker threads, each with its own workspace. A probe may
// spread its gradient and Hessian over the idle workers.
struct ThreadExecutor {
    struct JobState {
        SharedText output;       // the probe's console, readable while it runs
        ProbeResult result;
        bool ready = false;
    };

    const RunSettings* settings = nullptr;
    Engine engine;           // bound once, when the executor starts
    WorkerPool pool;
    WorkerState filing;      // the filing thread's own workspace for its parallel work
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::shared_ptr<JobState>> jobs;   // submitted and not yet awaited
    std::atomic<bool> abandon{false};
    const std::atomic<bool>* interrupt = nullptr;
};

// Starts the workers. settings and interrupt must outlive the executor.
void startThreadExecutor(ThreadExecutor& executor, const RunSettings& settings, int threadCount,
                         std::istream* operatorInput, const std::atomic<bool>& interrupt);

// The filing loop's view of it; valid while `executor` lives.
Executor threadExecutor(ThreadExecutor& executor);

}  // namespace clusmin
